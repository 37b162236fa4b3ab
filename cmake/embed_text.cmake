# vq_embed_text(<out_var> <symbol> <input>...)
# Makes a generated .cc that defines `std::string_view <symbol>()` (a qualified name such as
# vq::shell::page_api_script) returning the bytes of the inputs, and appends its path to
# <out_var>. Several inputs are joined in the order given, with a line end between two of them,
# so that a part whose last line lacks its line end (a comment, say) cannot run into the next.
# The text is re-embedded whenever an input changes. Bytes are written as a numeric array, so any
# text (quotes, backslashes, ")\"" sequences, NUL) survives unchanged.
function(vq_embed_text out_var symbol input)
  set(inputs ${input} ${ARGN})
  foreach(file IN LISTS inputs)
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "vq_embed_text: ${file} does not exist")
    endif()
  endforeach()
  string(REPLACE "::" "_" flat "${symbol}")
  set(out "${CMAKE_BINARY_DIR}/generated/embed_${flat}.cc")
  # The list travels to the script as one argument, with a separator no path here holds.
  string(JOIN "|" joined ${inputs})
  add_custom_command(
    OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -DSYMBOL=${symbol} "-DINPUTS=${joined}" -DOUTPUT=${out}
            -P "${CMAKE_SOURCE_DIR}/cmake/embed_text_run.cmake"
    DEPENDS ${inputs} "${CMAKE_SOURCE_DIR}/cmake/embed_text_run.cmake"
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  set(${out_var} ${${out_var}} "${out}" PARENT_SCOPE)
endfunction()
