# Unity builds: each target's files are compiled a few at a time as one unit,
# so the headers they share (the standard library, GoogleTest, the driver's
# own) are parsed and their templates instantiated once per unit instead of
# once per file. This halves the compile time of a preset.
#
# Names at file scope therefore have to be unique within a target, anonymous
# namespaces included; a clash is a compile error, not a silent change. With
# -DHMICAN_UNITY_BUILD=OFF every file is compiled on its own, as an editor's
# code model sees it.
option(HMICAN_UNITY_BUILD "Compile each target's files in combined units" ON)
set(CMAKE_UNITY_BUILD ${HMICAN_UNITY_BUILD})
# CMake combines up to 8 files per unit unless CMAKE_UNITY_BUILD_BATCH_SIZE says otherwise.

# Files that stand alone even in a unity build: the platform layer's files
# (their system headers want to come first and define names of their own),
# and files that rename C library calls with macros for Windows.
set(HMICAN_STANDALONE_SOURCES "_win32\\.cpp$|_posix\\.cpp$")

# Marks every standalone source of every target below dir.
function(hmican_unity_standalone dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      if(source MATCHES "${HMICAN_STANDALONE_SOURCES}")
        set_source_files_properties(${source} TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    hmican_unity_standalone(${subdir})
  endforeach()
endfunction()

# In a combined unit every file but the first looks like a header to GCC, so
# a test (a class at namespace scope) built on a fixture of its file's
# anonymous namespace draws -Wsubobject-linkage; compiled alone it would not.
if(HMICAN_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
