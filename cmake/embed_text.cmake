# vq_embed_text(<out_var> <symbol> <input> [<config_input>])
# Makes a generated .cc that defines `std::string_view <symbol>()` (a qualified name such as
# vq::shell::page_api_script) returning the bytes of <input>, and appends its path to <out_var>.
# The file is re-embedded whenever it changes. Bytes are written as a numeric array, so any text
# (quotes, backslashes, ")\"" sequences, NUL) survives unchanged.
function(vq_embed_text out_var symbol input)
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "vq_embed_text: ${input} does not exist")
  endif()
  string(REPLACE "::" "_" flat "${symbol}")
  set(out "${CMAKE_BINARY_DIR}/generated/embed_${flat}.cc")
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DSYMBOL=${symbol} -DINPUT=${input} -DOUTPUT=${out}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_text_run.cmake"
    DEPENDS "${input}" "${CMAKE_SOURCE_DIR}/cmake/embed_text_run.cmake"
    COMMENT "Embedding ${input}"
    VERBATIM)
  set(${out_var} ${${out_var}} "${out}" PARENT_SCOPE)
endfunction()
