# Converts DOCUMENT with PRAVEL at every output level into OUT/<LEVEL>.pdf, afresh each run, so
# that the PDF tests read what the present program and office write (mended, not judged: the
# tests judge the operations, and the office gives some figures no alternate text).
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/tmp)
foreach(level PDF PDFA PDFA2 PDFA3 PDFUA PDFA2UA)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env XDG_CACHE_HOME=${OUT}/.cache TMPDIR=${OUT}/tmp
            ${PRAVEL} -f ${level} --no-verify --sandbox ${OUT}/sandbox -p ${OUT} -d ${level}.pdf ${DOCUMENT}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pravel -f ${level} ${DOCUMENT} ended with ${status}:\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${OUT}/sandbox ${OUT}/tmp ${OUT}/.cache)
