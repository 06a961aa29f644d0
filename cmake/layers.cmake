# The layers of src/, read from src/layers.txt (which tools/check-layers
# reads too). Each layer NAME gets an include root of its own in the build
# tree, ${KESTROVA_LAYER_ROOT_NAME}, holding links to its own folder and to
# the folders below it and nothing else, so that a header of a layer above
# cannot even be named. A folder under src/ that the list does not name
# stops the configuration.

set(kestrova_layer_list ${CMAKE_SOURCE_DIR}/src/layers.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestrova_layer_list})
file(STRINGS ${kestrova_layer_list} kestrova_layer_lines REGEX "^[a-z/]+:")
set(KESTROVA_LAYERS)
foreach(line ${kestrova_layer_lines})
    string(REGEX MATCH "^([a-z/]+):(.*)$" _ "${line}")
    set(name ${CMAKE_MATCH_1})
    string(STRIP "${CMAKE_MATCH_2}" below)
    separate_arguments(below UNIX_COMMAND "${below}")
    # Test folders are checked by tools/check-layers; the build roots are
    # for src/ and our own ROM programs.
    if(name MATCHES "/")
        continue()
    endif()
    list(APPEND KESTROVA_LAYERS ${name})
    set(root ${CMAKE_BINARY_DIR}/layer_include/${name})
    file(REMOVE_RECURSE ${root})
    file(MAKE_DIRECTORY ${root})
    set(folders ${below})
    if(NOT name STREQUAL "roms")
        list(APPEND folders ${name})
    endif()
    foreach(folder ${folders})
        file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    endforeach()
    set(KESTROVA_LAYER_ROOT_${name} ${root})
endforeach()

file(GLOB kestrova_src_entries LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/src
    ${CMAKE_SOURCE_DIR}/src/*)
foreach(entry ${kestrova_src_entries})
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${entry} AND NOT entry IN_LIST KESTROVA_LAYERS)
        message(FATAL_ERROR "src/${entry}: a folder that src/layers.txt does not name")
    endif()
endforeach()

# kestrova_layer(TARGET LAYER [HOT] [NO_UNITY])
#
# A library (or program) of LAYER: its include root, and the build settings
# every layer shares. Only the CPU and memory run per guest instruction
# (HOT): the others build at -O2 in a Release build, which compiles them a
# quarter faster. Unless NO_UNITY, four sources compile to a unity source,
# parsing their headers and the standard library a quarter as often.
function(kestrova_layer target layer)
    cmake_parse_arguments(L "HOT;NO_UNITY" "" "" ${ARGN})
    if(NOT DEFINED KESTROVA_LAYER_ROOT_${layer})
        message(FATAL_ERROR "${target}: no layer ${layer} in src/layers.txt")
    endif()
    target_include_directories(${target} PUBLIC ${KESTROVA_LAYER_ROOT_${layer}})
    if(NOT L_NO_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
    endif()
    if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT L_HOT)
        target_compile_options(${target} PRIVATE -O2)
    endif()
endfunction()
