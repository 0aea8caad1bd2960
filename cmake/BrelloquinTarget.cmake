# Settings every target of our own code shares: warnings and, when asked for,
# the sanitizers. Third-party code is built without them.
if(BRELLOQUIN_SANITIZE)
  set(BRELLOQUIN_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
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
