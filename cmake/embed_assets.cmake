# Build-time generators of the application context's data (the programs are in tools/ and run on
# the build machine; no script language is needed to build):
#
#   vq_embed_front_end(<target> ROOT <dir> INCLUDE <header> NAMESPACE <ns> FUNCTION <name>
#                      [QUALITY <q>] [WINDOW <bits>])
#       every file below <dir>, brotli-compressed, as `std::span<const EmbeddedFile> <ns>::<name>()`
#   vq_embed_icon_pixels(<target> ICO <file> INCLUDE <header> NAMESPACE <ns> SYMBOL <name>)
#       the first (bitmap) image of <file> as `const vq::shell::Icon <ns>::<name>`, top-down RGBA
#   vq_generate_config(<target> CONFIG <json> INCLUDE <header> NAMESPACE <ns> SYMBOL <name>)
#       the checked application configuration as `const ConfigData <ns>::<name>`
#
# Each adds one generated source to <target>; <header> is the include line that declares what
# the source defines.
include_guard(GLOBAL)

set(vq_tools_dir "${CMAKE_SOURCE_DIR}/cmake/tools")

add_executable(vq_embed_assets "${vq_tools_dir}/embed_assets.cc")
target_link_libraries(vq_embed_assets PRIVATE PkgConfig::BROTLI)

add_executable(vq_ico_to_rgba "${vq_tools_dir}/ico_to_rgba.cc")

add_executable(vq_config_to_cc "${vq_tools_dir}/config_to_cc.cc"
                               "${CMAKE_SOURCE_DIR}/manifest/app/semver.cc")
target_include_directories(vq_config_to_cc PRIVATE "${CMAKE_SOURCE_DIR}")
target_link_libraries(vq_config_to_cc PRIVATE nlohmann_json::nlohmann_json)

function(vq_embed_front_end target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOT;INCLUDE;NAMESPACE;FUNCTION;QUALITY;WINDOW" "")
  if(NOT IS_DIRECTORY "${arg_ROOT}")
    message(FATAL_ERROR "front-end folder ${arg_ROOT} does not exist")
  endif()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${arg_ROOT}" "${arg_ROOT}/*")
  list(SORT files)
  set(inputs)
  foreach(file ${files})
    list(APPEND inputs "${arg_ROOT}/${file}")
  endforeach()
  set(options --quality 11)
  if(arg_QUALITY)
    set(options --quality ${arg_QUALITY})
  endif()
  if(arg_WINDOW)
    list(APPEND options --window ${arg_WINDOW})
  endif()
  set(out "${CMAKE_BINARY_DIR}/generated/${target}_front_end.cc")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND vq_embed_assets --out "${out}" --root "${arg_ROOT}" --include "${arg_INCLUDE}"
            --namespace "${arg_NAMESPACE}" --function "${arg_FUNCTION}" ${options} ${files}
    DEPENDS vq_embed_assets ${inputs}
    COMMENT "Compressing the front-end files of ${arg_ROOT}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

function(vq_embed_icon_pixels target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ICO;INCLUDE;NAMESPACE;SYMBOL" "")
  set(out "${CMAKE_BINARY_DIR}/generated/${target}_icon.cc")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND vq_ico_to_rgba --out "${out}" --ico "${arg_ICO}" --include "${arg_INCLUDE}"
            --namespace "${arg_NAMESPACE}" --symbol "${arg_SYMBOL}"
    DEPENDS vq_ico_to_rgba "${arg_ICO}"
    COMMENT "Converting the window icon from ${arg_ICO}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()

function(vq_generate_config target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CONFIG;INCLUDE;NAMESPACE;SYMBOL" "")
  set(out "${CMAKE_BINARY_DIR}/generated/${target}_config.cc")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/generated"
    COMMAND vq_config_to_cc --out "${out}" --config "${arg_CONFIG}" --include "${arg_INCLUDE}"
            --namespace "${arg_NAMESPACE}" --symbol "${arg_SYMBOL}"
    DEPENDS vq_config_to_cc "${arg_CONFIG}"
    COMMENT "Generating the built-in configuration from ${arg_CONFIG}"
    VERBATIM)
  target_sources(${target} PRIVATE "${out}")
endfunction()
