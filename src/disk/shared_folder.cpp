// The shared folder's two directions. Out: the folder's tree becomes an
// HFS volume, each file's forks read from the host file, its AppleDouble
// sidecar or its MacBinary form, and every entry is remembered by its
// catalog id. Back: the volume's catalog is read and compared entry by
// entry with what was remembered; the Macintosh never reuses an id, so an
// id says which host file an entry was, wherever the Macintosh moved it.
#include "disk/shared_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <vector>

#include "disk/hfs_volume.h"

namespace {

constexpr int depth_max = 100;

struct scanned {
    shared_entry entry;
    std::vector<scanned> children;
};

uint32_t mac_time(int64_t unix_seconds) {
    const time_t t = time_t(unix_seconds);
    struct tm local {};
    localtime_r(&t, &local);
    return uint32_t(unix_seconds + local.tm_gmtoff + 2082844800);
}

int64_t mtime_ns(const struct stat &st) {
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string join(const std::string &dir, const std::string &name) {
    return dir + "/" + name;
}

bool ends_with_bin(const std::string &name) {
    if (name.size() < 5) return false;
    std::string e = name.substr(name.size() - 4);
    for (char &c : e)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return e == ".bin";
}

// Up to size bytes from the start of a file.
std::vector<uint8_t> read_head(const std::string &path, size_t size) {
    std::vector<uint8_t> out(size);
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const ssize_t n = pread(fd, out.data(), size, 0);
    close(fd);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

struct scan_state {
    uint64_t content = 0;
    std::string why;
};

// A name the folder does not have yet (to the Macintosh, case aside).
std::string unique_mac_name(const std::string &wanted, std::vector<std::string> &taken) {
    auto is_taken = [&](const std::string &n) {
        for (const std::string &t : taken)
            if (hfs_compare_names(t, n) == 0) return true;
        return false;
    };
    std::string name = wanted;
    for (int n = 2; is_taken(name); n++)
        name = numbered_mac_name(wanted, n);
    taken.push_back(name);
    return name;
}

void set_file_forks(const std::string &path, const std::string &name, const struct stat &st,
                    hfs_node &node, shared_entry &e) {
    node.data.host_path = path;
    node.data.size = uint64_t(st.st_size);
    finder_info info = finder_info_for_name(name);
    macbinary mb;
    const std::vector<uint8_t> head =
        ends_with_bin(name) ? read_head(path, 128) : std::vector<uint8_t>{};
    if (head.size() == 128 && parse_macbinary(head.data(), uint64_t(st.st_size), mb)) {
        e.kind = shared_kind::macbinary;
        node.data.host_offset = mb.data_offset;
        node.data.size = mb.data_length;
        node.resource.host_path = path;
        node.resource.host_offset = mb.resource_offset;
        node.resource.size = mb.resource_length;
        info = mb.info;
        if (mb.created) node.created = mb.created;
        if (mb.modified) node.modified = mb.modified;
    } else {
        const std::string sidecar =
            join(path.substr(0, path.size() - name.size() - 1), "._" + name);
        struct stat sst;
        apple_double ad;
        if (lstat(sidecar.c_str(), &sst) == 0 && S_ISREG(sst.st_mode)) {
            const std::vector<uint8_t> h = read_head(sidecar, 4096);
            if (parse_apple_double(h.data(), h.size(), uint64_t(sst.st_size), ad)) {
                e.kind = shared_kind::sidecar;
                if (ad.has_finder_info) info = ad.info;
                node.resource.host_path = sidecar;
                node.resource.host_offset = ad.resource_offset;
                node.resource.size = ad.resource_length;
            }
        }
    }
    std::memcpy(node.finder_info, info.bytes, 16);
    std::memcpy(node.extended_info, info.bytes + 16, 16);
    e.info = info;
}

bool scan(const std::string &dir, hfs_node &folder, scanned &side, int depth, scan_state &s) {
    if (depth > depth_max) {
        s.why =
            "The folder " + dir + " is nested more than " + std::to_string(depth_max) + " deep.";
        return false;
    }
    DIR *d = opendir(dir.c_str());
    if (!d) {
        s.why = "Cannot read the folder " + dir + ": " + std::strerror(errno) + ".";
        return false;
    }
    std::vector<std::string> names;
    while (const dirent *de = readdir(d)) {
        const std::string n = de->d_name;
        // Sidecars belong to their files; the trash and the temporary
        // files of a write cut short are Kestrova's own.
        if (n == "." || n == ".." || n.rfind("._", 0) == 0 || n.rfind(".kestrova-", 0) == 0)
            continue;
        names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<std::string> taken;
    for (const std::string &name : names) {
        const std::string path = join(dir, name);
        struct stat st;
        // Links and devices are not shared: writing back through them
        // would reach outside the folder.
        if (lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
            continue;
        hfs_node node;
        shared_entry e;
        e.folder = S_ISDIR(st.st_mode);
        e.host_name = name;
        e.size = uint64_t(st.st_size);
        e.inode = uint64_t(st.st_ino);
        e.mtime_ns = mtime_ns(st);
        node.folder = e.folder;
        node.created = node.modified = mac_time(st.st_mtim.tv_sec);
        scanned child;
        if (e.folder) {
            if (!scan(path, node, child, depth + 1, s)) return false;
        } else {
            set_file_forks(path, name, st, node, e);
            s.content += node.data.size + node.resource.size;
        }
        std::string mac = host_to_mac_name(name);
        if (e.kind == shared_kind::macbinary) {
            // The name the file had on the Macintosh, not its download name.
            macbinary mb;
            const std::vector<uint8_t> head = read_head(path, 128);
            if (head.size() == 128 && parse_macbinary(head.data(), e.size, mb) && !mb.name.empty())
                mac = mb.name.substr(0, hfs_name_max);
        }
        node.name = e.mac_name = unique_mac_name(mac, taken);
        e.created = node.created;
        e.modified = node.modified;
        child.entry = e;
        folder.children.push_back(std::move(node));
        side.children.push_back(std::move(child));
    }
    return true;
}

void remember(const hfs_node &folder, const scanned &side, shared_folder &out) {
    for (size_t i = 0; i < folder.children.size(); i++) {
        const hfs_node &n = folder.children[i];
        shared_entry e = side.children[i].entry;
        e.parent = folder.id;
        e.data_hash = n.data.hash;
        e.resource_hash = n.resource.hash;
        out.entries[n.id] = e;
        if (n.folder) remember(n, side.children[i], out);
    }
}

int private_volume_file() {
    const char *t = std::getenv("TMPDIR");
    const std::string dir = t && *t ? t : "/tmp";
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string name = dir + "/kestrova-shared-XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

// ---- back to the host ----

hfs_reader volume_reader(const shared_folder &s) {
    const int fd = s.fd;
    return [fd](uint64_t at, void *p, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t r =
                pread(fd, static_cast<uint8_t *>(p) + done, n - done, off_t(at + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            done += size_t(r);
        }
        return true;
    };
}

bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// "NAME (Macintosh)", then "NAME (Macintosh 2)" ..., whichever is free.
std::string beside(const std::string &path) {
    std::string p = path + " (Macintosh)";
    for (int n = 2; exists(p); n++)
        p = path + " (Macintosh " + std::to_string(n) + ")";
    return p;
}

bool write_all(int fd, const uint8_t *p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

struct sync_state {
    shared_folder &s;
    shared_sync_report &report;
    hfs_reader read;
    // Where each entry is on the host now: its folder's id and its name.
    std::map<uint32_t, std::pair<uint32_t, std::string>> place;
    std::set<uint32_t> present;
    std::set<uint32_t> trashed;
    std::set<uint32_t> settled; // put in their places by mirror
    std::set<uint32_t> kept;    // deleted on the Macintosh, changed on the host
    std::string first_failure;

    std::string host_path(uint32_t id) const {
        std::vector<const std::string *> names;
        for (int guard = 0; id != hfs_root_id && guard <= 2 * depth_max; guard++) {
            const auto it = place.find(id);
            if (it == place.end()) break;
            names.push_back(&it->second.second);
            id = it->second.first;
        }
        std::string p = s.path;
        for (auto n = names.rbegin(); n != names.rend(); ++n)
            p += "/" + **n;
        return p;
    }

    void failed(const std::string &line) {
        report.failures++;
        if (first_failure.empty()) first_failure = line;
    }

    // The whole file at path, by way of a temporary file beside it that is
    // synced before it takes the name: never half a file under the name.
    bool write_file(const std::string &path, const std::vector<uint8_t> &head, const hfs_fork *a,
                    const hfs_fork *b) {
        const std::string dir = path.substr(0, path.rfind('/'));
        std::string temporary = dir + "/.kestrova-XXXXXX";
        const int fd = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0) {
            failed("Cannot write in " + dir + ": " + std::strerror(errno) + ".");
            return false;
        }
        struct stat old;
        const mode_t umask_now = umask(0);
        umask(umask_now);
        fchmod(fd, stat(path.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666 & ~umask_now);
        const auto sink = [fd](const uint8_t *p, size_t n) { return write_all(fd, p, n); };
        static const uint8_t zeros[128] = {};
        bool ok = write_all(fd, head.data(), head.size());
        for (const hfs_fork *f : {a, b}) {
            if (!f || !ok) continue;
            ok = hfs_read_fork(read, *f, sink);
            // MacBinary pads each fork to 128 bytes.
            if (ok && b && f->size % 128) ok = write_all(fd, zeros, 128 - f->size % 128);
        }
        ok = ok && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        if (ok && rename(temporary.c_str(), path.c_str()) == 0) {
            report.written++;
            return true;
        }
        failed("Cannot write " + path + ": " + std::strerror(errno) + ".");
        unlink(temporary.c_str());
        return false;
    }

    // A file's forks as the host keeps them: the data fork as the file, a
    // resource fork or chosen Finder info in its sidecar; or, for a file
    // that came as MacBinary, a MacBinary file again.
    void write_mac_file(const hfs_node &n, const std::string &path, shared_kind kind, bool data,
                        bool extras) {
        finder_info info;
        std::memcpy(info.bytes, n.finder_info, 16);
        std::memcpy(info.bytes + 16, n.extended_info, 16);
        if (kind == shared_kind::macbinary) {
            macbinary m;
            m.name = n.name;
            m.info = info;
            m.created = n.created;
            m.modified = n.modified;
            m.data_length = n.data.size;
            m.resource_length = n.resource.size;
            write_file(path, macbinary_header(m), &n.data, &n.resource);
            return;
        }
        if (data) write_file(path, {}, &n.data, nullptr);
        const std::string name = path.substr(path.rfind('/') + 1);
        const bool wanted = n.resource.size > 0 ||
                            finder_info_differs(info, finder_info_for_name(name)) ||
                            kind == shared_kind::sidecar;
        if (extras && wanted)
            write_file(path.substr(0, path.size() - name.size()) + "._" + name,
                       apple_double_header(info, uint32_t(n.resource.size)), &n.resource, nullptr);
    }

    std::string host_name_for(const hfs_node &n, shared_kind kind) const {
        return mac_to_host_name(n.name) + (kind == shared_kind::macbinary ? ".bin" : "");
    }

    bool rename_entry(const std::string &from, const std::string &to, shared_kind kind) {
        if (rename(from.c_str(), to.c_str()) != 0) {
            failed("Cannot move " + from + " to " + to + ": " + std::strerror(errno) + ".");
            return false;
        }
        if ((kind == shared_kind::sidecar || kind == shared_kind::plain) &&
            exists(sidecar_of(from))) {
            trash_orphan(sidecar_of(to));
            rename(sidecar_of(from).c_str(), sidecar_of(to).c_str());
        }
        return true;
    }

    static std::string sidecar_of(const std::string &p) {
        const size_t slash = p.rfind('/');
        return p.substr(0, slash + 1) + "._" + p.substr(slash + 1);
    }

    // Where from goes in the trash: at the path it had in the folder,
    // beside anything of that name already there; its folders made.
    std::string trash_place(const std::string &from) const {
        const std::string relative = from.substr(s.path.size() + 1);
        std::string to = s.path + "/" + shared_trash_name + "/" + relative;
        const std::string dir = to.substr(0, to.rfind('/'));
        for (size_t at = s.path.size() + 1; at != std::string::npos; at = dir.find('/', at + 1))
            mkdir(dir.substr(0, at).c_str(), 0777);
        mkdir(dir.c_str(), 0777);
        if (exists(to)) {
            std::string p;
            for (int n = 2; exists(p = to + " " + std::to_string(n)); n++) {
            }
            to = p;
        }
        return to;
    }

    // A sidecar whose file is not on the host (the share leaves such ones
    // out), where a file of the Macintosh's is about to bring its own: it
    // goes into the trash rather than under the new one.
    void trash_orphan(const std::string &side) {
        if (!exists(side)) return;
        const std::string to = trash_place(side);
        if (rename(side.c_str(), to.c_str()) == 0)
            report.trashed++;
        else
            failed("Cannot move " + side + " to " + to + ": " + std::strerror(errno) + ".");
    }

    // Moves a known entry to (folder, name) unless it is there already;
    // a name taken by something else gets " (Macintosh)".
    void move(uint32_t id, uint32_t folder, std::string name, shared_kind kind) {
        auto &where = place[id];
        if (where.first == folder && where.second == name) return;
        const std::string from = host_path(id);
        std::string to = host_path(folder) + "/" + name;
        if (!exists(from)) {
            // Deleted on the host: if the Macintosh changed it, it is
            // written anew in its new place.
            where = {folder, name};
            return;
        }
        // Taken by an entry that is to move on itself (two names swapped):
        // that one steps aside first.
        if (exists(to))
            if (const uint32_t other = unsettled_occupant(folder, name, id)) step_aside(other);
        if (exists(to)) {
            to = beside(to);
            name = to.substr(to.rfind('/') + 1);
        }
        if (!rename_entry(from, to, kind)) return;
        where = {folder, name};
        report.moved++;
    }

    // A known entry still on the volume, not yet put in its place, at
    // (folder, name) on the host.
    uint32_t unsettled_occupant(uint32_t folder, const std::string &name, uint32_t self) const {
        for (const auto &[id, where] : place)
            if (id != self && where.first == folder && where.second == name && present.count(id) &&
                !settled.count(id) && s.entries.count(id))
                return id;
        return 0;
    }

    void step_aside(uint32_t id) {
        const std::string from = host_path(id);
        std::string to = from + " (moving)";
        for (int n = 2; exists(to); n++)
            to = from + " (moving " + std::to_string(n) + ")";
        if (rename_entry(from, to, s.entries.at(id).kind))
            place[id].second = to.substr(to.rfind('/') + 1);
    }

    bool host_changed(const shared_entry &e, const std::string &path) const {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0)
            return false; // deleted on the host: the Mac's comes back
        return uint64_t(st.st_size) != e.size || uint64_t(st.st_ino) != e.inode ||
               mtime_ns(st) != e.mtime_ns;
    }

    void update_file(const hfs_node &n, const shared_entry &e) {
        hfs_fork data = n.data, resource = n.resource;
        if (!hfs_fork_hash(read, data) || !hfs_fork_hash(read, resource)) {
            failed("Cannot read " + mac_to_host_name(n.name) + " from the shared disk.");
            return;
        }
        finder_info now;
        std::memcpy(now.bytes, n.finder_info, 16);
        const bool data_changed = data.hash != e.data_hash;
        const bool extras_changed =
            resource.hash != e.resource_hash || finder_info_differs(now, e.info);
        // Unchanged by the Macintosh: the host's file stands, or stays
        // deleted if the host deleted it.
        if (!data_changed && !extras_changed) return;
        const std::string path = host_path(n.id);
        const bool gone = !exists(path);
        if (!gone && host_changed(e, path)) {
            report.conflicts++;
            write_mac_file(n, beside(path), e.kind, true, true);
            return;
        }
        write_mac_file(n, path, e.kind, data_changed || gone || e.kind == shared_kind::macbinary,
                       extras_changed || gone);
    }

    // The file in folder that the Macintosh deleted and that had this
    // Macintosh name, if any: a file saved anew is the old one written again.
    uint32_t deleted_namesake(uint32_t folder, const std::string &mac_name) const {
        for (const auto &[id, where] : place) {
            const auto e = s.entries.find(id);
            if (where.first == folder && e != s.entries.end() && !e->second.folder &&
                e->second.mac_name == mac_name && !present.count(id))
                return id;
        }
        return 0;
    }

    void new_file(const hfs_node &n, uint32_t folder) {
        // Saved as a new file under the old one's name (deleted, then
        // written again): it comes back under the old one's host name, and
        // the old version goes to the trash, unless the host changed it
        // since; then the host's stays and the Macintosh's goes beside it.
        const uint32_t old = deleted_namesake(folder, n.name);
        const shared_kind kind = old ? s.entries.at(old).kind : shared_kind::plain;
        std::string path = host_path(folder) + "/" +
                           (old ? place.at(old).second : host_name_for(n, shared_kind::plain));
        if (old && host_changed(s.entries.at(old), path))
            kept.insert(old);
        else if (old)
            to_trash(old, s.entries.at(old));
        if (exists(path)) {
            report.conflicts++;
            path = beside(path);
        }
        place[n.id] = {folder, path.substr(path.rfind('/') + 1)};
        trash_orphan(sidecar_of(path));
        write_mac_file(n, path, kind, true, true);
    }

    void new_folder(const hfs_node &n, uint32_t folder) {
        std::string path = host_path(folder) + "/" + host_name_for(n, shared_kind::plain);
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) path = beside(path);
        if (lstat(path.c_str(), &st) != 0) {
            if (mkdir(path.c_str(), 0777) != 0) {
                failed("Cannot make the folder " + path + ": " + std::strerror(errno) + ".");
                return;
            }
            report.folders_made++;
        }
        place[n.id] = {folder, path.substr(path.rfind('/') + 1)};
    }

    void mirror(const hfs_node &folder, int depth) {
        if (depth > depth_max) return;
        for (const hfs_node &c : folder.children) {
            const auto known = s.entries.find(c.id);
            const bool same_kind = known != s.entries.end() && known->second.folder == c.folder;
            if (same_kind) {
                const shared_entry &e = known->second;
                const std::string name =
                    c.name == e.mac_name ? e.host_name : host_name_for(c, e.kind);
                move(c.id, folder.id, name, e.kind);
                settled.insert(c.id);
                if (!c.folder)
                    update_file(c, e);
                else if (!exists(host_path(c.id)))
                    new_folder(c, folder.id);
            } else if (c.folder) {
                new_folder(c, folder.id);
            } else {
                new_file(c, folder.id);
            }
            if (c.folder) mirror(c, depth + 1);
        }
    }

    void note_present(const hfs_node &folder) {
        for (const hfs_node &c : folder.children) {
            present.insert(c.id);
            if (c.folder) note_present(c);
        }
    }

    // Into the trash at the path it had in the folder, beside anything of
    // that name already there.
    void to_trash(uint32_t id, const shared_entry &e) {
        if (!trashed.insert(id).second) return;
        const std::string from = host_path(id);
        struct stat st;
        if (lstat(from.c_str(), &st) != 0) return;
        if (e.folder && S_ISDIR(st.st_mode) && rmdir(from.c_str()) == 0) return; // left empty
        if (rename_entry(from, trash_place(from), e.kind)) report.trashed++;
    }

    void trash_deleted() {
        std::vector<std::pair<size_t, uint32_t>> folders;
        for (const auto &[id, e] : s.entries) {
            if (present.count(id) || kept.count(id)) continue;
            if (e.folder)
                folders.push_back({host_path(id).size(), id});
            else
                to_trash(id, e);
        }
        // The deepest first, so that a folder is emptied before its parent.
        std::sort(folders.rbegin(), folders.rend());
        for (const auto &f : folders)
            to_trash(f.second, s.entries[f.second]);
    }
};

// A sentence of the builder or the reader as the reason in another line:
// its first letter small (unless it begins a word in capitals), no period.
std::string as_reason(std::string why) {
    if (why.size() > 1 && std::isupper(uint8_t(why[0])) && std::islower(uint8_t(why[1])))
        why[0] = char(std::tolower(uint8_t(why[0])));
    if (!why.empty() && why.back() == '.') why.pop_back();
    return why;
}

// The volume as it stands, beside the folder, since nothing in it can be
// trusted enough to be mirrored.
bool keep_volume(const shared_folder &s, std::string &kept) {
    std::string base = s.path + " (Macintosh disk)";
    kept = base + ".image";
    for (int n = 2; exists(kept); n++)
        kept = base + " " + std::to_string(n) + ".image";
    const int out = open(kept.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (out < 0) return false;
    // The free space stays a hole, as it was in the volume.
    std::vector<uint8_t> piece(1 << 16);
    bool ok = ftruncate(out, off_t(s.size)) == 0;
    for (uint64_t at = 0; ok && at < s.size;) {
        const size_t n = size_t(std::min<uint64_t>(piece.size(), s.size - at));
        const ssize_t r = pread(s.fd, piece.data(), n, off_t(at));
        ok = r > 0;
        if (!ok) break;
        const bool zero =
            std::all_of(piece.begin(), piece.begin() + r, [](uint8_t b) { return b == 0; });
        ok = zero || pwrite(out, piece.data(), size_t(r), off_t(at)) == r;
        at += uint64_t(r);
    }
    ok = fsync(out) == 0 && ok;
    ok = close(out) == 0 && ok;
    return ok;
}

} // namespace

bool share_folder(const std::string &folder, shared_folder &out, std::string &why, int fd) {
    close_shared_folder(out);
    out = {};
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(folder.c_str(), resolved) || stat(resolved, &st) != 0) {
        why = "Cannot share " + folder + ": " + std::strerror(errno) + ".";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = "Cannot share " + folder + ": it is not a folder.";
        return false;
    }
    out.path = resolved;
    // One Kestrova at a time: two would each bring their Macintosh's
    // changes back over the other's, as two writers of one disk image would.
    out.lock_fd = open(resolved, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (out.lock_fd >= 0 && flock(out.lock_fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close_shared_folder(out);
        why = "Cannot share " + folder + ": another Kestrova shares it.";
        return false;
    }
    const std::string base = out.path == "/" ? "Root" : out.path.substr(out.path.rfind('/') + 1);
    out.volume_name = host_to_mac_name(base, hfs_volume_name_max);

    hfs_node root;
    root.name = out.volume_name;
    root.folder = true;
    root.created = root.modified = hfs_now();
    scanned side;
    scan_state state;
    if (!scan(out.path, root, side, 0, state)) {
        why = state.why;
        close_shared_folder(out);
        return false;
    }
    const uint64_t free_bytes = std::max(shared_free_minimum, state.content / 2);
    out.own_fd = fd < 0;
    out.fd = fd < 0 ? private_volume_file() : fd;
    if (out.fd < 0) {
        why = std::string("Cannot make a temporary file for the shared disk: ") +
              std::strerror(errno) + ".";
        close_shared_folder(out);
        return false;
    }
    if (!hfs_build(root, free_bytes, out.fd, why)) {
        why = "Cannot share " + out.path + ": " + as_reason(why) + ".";
        close_shared_folder(out);
        return false;
    }
    out.size = uint64_t(lseek(out.fd, 0, SEEK_END));
    remember(root, side, out);
    return true;
}

bool sync_shared_folder(shared_folder &s, shared_sync_report &report) {
    report = {};
    hfs_node root;
    std::string why;
    const hfs_reader read = volume_reader(s);
    struct stat st;
    if (s.fd >= 0 && fstat(s.fd, &st) == 0) s.size = uint64_t(st.st_size);
    if (!hfs_read(read, s.size, root, why)) {
        std::string kept;
        report.volume_kept = keep_volume(s, kept);
        const std::string disk = "The shared disk " + mac_to_host_name(s.volume_name) +
                                 " could not be read back (" + as_reason(why) + ")";
        report.message = report.volume_kept ? disk + ": it is kept as " + kept + ", and " + s.path +
                                                  " is unchanged."
                                            : disk + " nor kept beside " + s.path + ".";
        return false;
    }
    sync_state state{s, report, read, {}, {}, {}, {}, {}, {}};
    for (const auto &[id, e] : s.entries)
        state.place[id] = {e.parent, e.host_name};
    state.note_present(root);
    state.mirror(root, 0);
    state.trash_deleted();
    // Only what happened, in one line.
    std::string parts;
    const auto part = [&parts](int n, const std::string &what) {
        if (n) parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(report.written, "written");
    part(report.moved, "moved or renamed");
    part(report.folders_made, "new folders");
    part(report.trashed, std::string("to ") + shared_trash_name);
    part(report.conflicts, "changed on both sides, kept as \"NAME (Macintosh)\"");
    const std::string line = "The shared folder " + s.path + ": " +
                             (parts.empty() ? "nothing changed on the Macintosh." : parts + ".");
    report.message = report.failures ? state.first_failure : line;
    return report.failures == 0;
}

void close_shared_folder(shared_folder &s) {
    if (s.own_fd && s.fd >= 0) close(s.fd);
    s.fd = -1;
    s.own_fd = false;
    if (s.lock_fd >= 0) close(s.lock_fd);
    s.lock_fd = -1;
}
