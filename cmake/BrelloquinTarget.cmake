# Settings every target of our own code shares: warnings and, when asked for,
# the sanitizers. Third-party code is built without them.
# The sanitized build keeps line tables only (-g1): the sanitizers' reports
# name files and lines, and the objects are half the size and quicker to build.
if(BRELLOQUIN_SANITIZE)
  set(BRELLOQUIN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined -g1)
  add_link_options(-fsanitize=address,undefined)
endif()

# lld links in half the time of ld.bfd; used where it is installed.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld BRELLOQUIN_HAS_LLD)
if(BRELLOQUIN_HAS_LLD)
  add_link_options(-fuse-ld=lld)
endif()

function(brelloquin_target_settings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(BRELLOQUIN_SANITIZE)
    target_compile_options(${target} PRIVATE ${BRELLOQUIN_SANITIZER_FLAGS} -O1)
  endif()
endfunction()

# The precompiled header of a target, unless BRELLOQUIN_PCH is off: the build
# without it shows a source that does not include what it uses.
function(brelloquin_precompile_headers target header)
  if(BRELLOQUIN_PCH)
    target_precompile_headers(${target} PRIVATE ${header})
  endif()
endfunction()

# Takes the precompiled header of another target built with the same flags,
# so it is compiled once, not once per library.
function(brelloquin_reuse_precompiled_headers target from)
  if(BRELLOQUIN_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()

# Test executables: our code under test keeps the settings above; the tests'
# own code is built without optimisation (in the sanitized build most of the
# build time went into optimising test bodies that run once) and linked
# position-dependent, which spares each of the hundreds of test processes
# millions of start-up relocations.
function(brelloquin_test_settings target)
  brelloquin_target_settings(${target})
  # Test sources compile in small batches: most of a test source's time goes
  # into the gtest and Qt templates it shares with its neighbours. Helpers in
  # a source's anonymous namespace meet those of the other sources of its
  # batch, so they carry names of their own.
  if(BRELLOQUIN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(BRELLOQUIN_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "EXECUTABLE")
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_link_options(${target} PRIVATE -no-pie)
  endif()
endfunction()
