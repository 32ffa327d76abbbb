# The file checker links no model of the PC: of the symbols that mark the
# model and the machine around it (the UART and 8259 model, the driver's
# handler, the tick pacing, the byte delivery, the devices, the transcript),
# nm finds none in the checker, and every one in the tool, so that the
# names are known to be the ones nm shows.
# Run as: cmake -DNM=<nm> -DCHECKER=<program> -DTOOL=<program> -DSYMBOLS=<a;b;...> -P links_no_model.cmake
function(symbols_of program out)
  execute_process(COMMAND "${NM}" -C "${program}" OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0 OR listing STREQUAL "")
    message(FATAL_ERROR "${NM} ${program}: ${error}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

symbols_of("${CHECKER}" checker)
symbols_of("${TOOL}" tool)
set(failures "")
foreach(symbol IN LISTS SYMBOLS)
  set(pattern "[ \t]${symbol}[(@\n]")
  if(NOT tool MATCHES "${pattern}")
    string(APPEND failures "\n  not in the tool either, so nm shows it otherwise: ${symbol}")
  endif()
  if(checker MATCHES "${pattern}")
    string(APPEND failures "\n  in the checker: ${symbol}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${CHECKER} links the model:${failures}")
endif()
