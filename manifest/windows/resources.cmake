# vq_add_windows_resources(<target>)
# On Windows, compiles the icon group, version block and application manifest into <target>.
# The resource script embeds the manifest itself, so the linker must not add one of its own.
# Elsewhere it does nothing.
include_guard(GLOBAL)

function(vq_add_windows_resources target)
  if(NOT WIN32)
    return()
  endif()
  target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/manifest/windows/varqo_shop_store.rc")
  if(MSVC)
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
endfunction()
