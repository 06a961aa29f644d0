# The two commands a fresh Debian 12 machine needs: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
PORTABLE_BUILD ?= build-portable
JOBS       ?= $(shell nproc)
ARGS       ?=
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: install uninstall run test shuffle-test asan-test tsan-test portable-cpu-test bench deps build asan-build clean format

deps:
	@./tools/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The program, its relay, ROM programs, desktop entry and icon under PREFIX
# (staged under DESTDIR when that is set).
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# What install put under PREFIX (and DESTDIR), by the list it left there;
# the user's data folder and files the list does not name stay.
uninstall:
	./tools/uninstall "$(DESTDIR)$(PREFIX)"

run: build
	./$(BUILD)/bin/kestrova $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every GoogleTest program once more in one process, its tests shuffled and
# run twice: state one test leaves behind shows here.
shuffle-test: build
	JOBS=$(JOBS) ./tools/run-shuffled $(BUILD)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON

asan-build: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

asan-test: asan-build
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_TSAN=ON

# The test programs where threads meet, by their CTest label: the 68000 and
# the front end's thread over guest memory, stop signals, STOP woken from
# another thread, the shutdown's hand-over, the queues and the writers, a
# window run on the diagnostics ROM.
tsan-test: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 \
		suppressions=$(CURDIR)/tests/shell/window_tsan.supp" \
		ctest --output-on-failure -j $(JOBS) -L threads

# The CPU's portable flags code, which x86 builds leave out for their inline
# assembly: only the CPU's test programs, on a build of their own.
$(PORTABLE_BUILD)/build.ninja: | deps
	cmake -S . -B $(PORTABLE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_PORTABLE_FLAGS=ON

portable-cpu-test: deps $(PORTABLE_BUILD)/build.ninja
	cmake --build $(PORTABLE_BUILD) -j $(JOBS) --target cpu_tests sst-runner
	./$(PORTABLE_BUILD)/tests/cpu_tests
	cd $(PORTABLE_BUILD) && ctest --output-on-failure -R '^cpu_single_instruction_suite$$'

bench: build
	./tools/run-bench $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# The build folders only: the user's files live in the data folder.
clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(PORTABLE_BUILD) $(BUILD)-bench build-fuzz
