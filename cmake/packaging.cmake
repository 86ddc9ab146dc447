# Installation layout and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(PRAVEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/pravel)
set(PRAVEL_MANUAL_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/pravel.1)
set(PRAVEL_SERVER_MANUAL_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/pravel-server.1)
set(PRAVEL_VERIFY_MANUAL_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/pravel-verify.1)
# The changelog's entry carries the project's VERSION, like the banner.
set(PRAVEL_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaged/changelog)
configure_file(doc/changelog.in ${PRAVEL_CHANGELOG} @ONLY)

install(TARGETS pravel pravel-server pravel-verify RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package) also drops the compilers' version strings, as Debian's own
# packaging does.
if(CMAKE_OBJCOPY AND NOT APPLE)
  foreach(program pravel pravel-server pravel-verify)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
          RESULT_VARIABLE objcopy_result)
        if(NOT objcopy_result EQUAL 0)
          message(FATAL_ERROR \"objcopy failed: \${objcopy_result}\")
        endif()
      endif()")
  endforeach()
endif()

# Debian keeps manual pages and changelogs compressed, with gzip -9 and no time stamp (-n), so
# that the same sources give the same package.
find_program(PRAVEL_GZIP gzip)
set(PRAVEL_PACKAGED_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaged)
set(PRAVEL_PACKAGED_FILES)
# Installs `source` into `destination`, compressed as `name`.gz where gzip is at hand (not on
# macOS, whose manual pages are kept plain), else as it is.
function(pravel_install_compressed source name destination)
  if(NOT PRAVEL_GZIP OR APPLE)
    install(FILES ${source} DESTINATION ${destination})
    return()
  endif()
  set(compressed ${PRAVEL_PACKAGED_DIR}/${name}.gz)
  add_custom_command(
    OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PRAVEL_PACKAGED_DIR}
    COMMAND ${PRAVEL_GZIP} -9n -c ${source} > ${compressed}
    MAIN_DEPENDENCY ${source}
    COMMENT "Compressing ${name}")
  install(FILES ${compressed} DESTINATION ${destination})
  set(PRAVEL_PACKAGED_FILES ${PRAVEL_PACKAGED_FILES} ${compressed} PARENT_SCOPE)
endfunction()
pravel_install_compressed(${PRAVEL_MANUAL_PAGE} pravel.1 ${CMAKE_INSTALL_MANDIR}/man1)
pravel_install_compressed(${PRAVEL_SERVER_MANUAL_PAGE} pravel-server.1 ${CMAKE_INSTALL_MANDIR}/man1)
pravel_install_compressed(${PRAVEL_VERIFY_MANUAL_PAGE} pravel-verify.1 ${CMAKE_INSTALL_MANDIR}/man1)
pravel_install_compressed(${PRAVEL_CHANGELOG} changelog ${PRAVEL_DOC_DIR})
if(PRAVEL_PACKAGED_FILES)
  add_custom_target(pravel_packaged_docs ALL DEPENDS ${PRAVEL_PACKAGED_FILES})
endif()
install(FILES README.md doc/copyright DESTINATION ${PRAVEL_DOC_DIR})

# The service's systemd unit (installed, not enabled) and its options, a conffile. Debian 12
# keeps units below /lib.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  install(FILES doc/pravel-server.service DESTINATION /lib/systemd/system)
  install(FILES doc/pravel-server.default DESTINATION /etc/default RENAME pravel-server)
  set(PRAVEL_CONFFILES ${CMAKE_CURRENT_BINARY_DIR}/packaged/conffiles)
  file(WRITE ${PRAVEL_CONFFILES} "/etc/default/pravel-server\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PRAVEL_CONFFILES})
  install(FILES doc/pravel.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME pravel)
endif()

set(CPACK_PACKAGE_NAME pravel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Pravel developers")
set(CPACK_PACKAGE_CONTACT "The Pravel developers <dev@pravel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert office documents to PDF/A with LibreOffice")
set(CPACK_PACKAGE_DESCRIPTION
    "Pravel turns text documents and spreadsheets in the formats LibreOffice opens\n"
    "(ODF, Word, Excel, RTF, plain text, CSV) into PDF/A or plain PDF from the\n"
    "command line. It runs a headless LibreOffice per document inside a private\n"
    "office profile, never overwrites an existing file unless told to, never\n"
    "leaves an office process behind, and reports the outcome in its exit status.\n"
    "pravel-verify checks PDF files against the PDF/A and PDF/UA rules.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the program starts at run time: the office parts for text documents, spreadsheets,
# presentations and drawings, and the Python script provider that runs the conversion macro.
# Each headless part may be replaced by the full one.
set(PRAVEL_OFFICE_DEPENDS
    "libreoffice-writer-nogui | libreoffice-writer"
    "libreoffice-calc-nogui | libreoffice-calc"
    "libreoffice-impress-nogui | libreoffice-impress"
    "libreoffice-draw-nogui | libreoffice-draw"
    "libreoffice-script-provider-python"
    "python3-uno")
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS ${PRAVEL_OFFICE_DEPENDS})
# The metric-compatible families of the fonts office documents name most (Arial, Times New Roman,
# Courier New; Calibri; Cambria): without them the office sets such text in fonts of other widths
# and pages break elsewhere. libfontconfig1 itself comes from the shared-library dependencies.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-liberation2, fonts-crosextra-carlito, fonts-crosextra-caladea")

# A plain `cpack` builds the Debian package where that is the system's format.
if(NOT APPLE)
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
