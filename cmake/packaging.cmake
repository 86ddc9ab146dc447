# Installation layout and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

set(PRAVEL_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/pravel)
set(PRAVEL_MANUAL_PAGE ${CMAKE_CURRENT_SOURCE_DIR}/doc/pravel.1)
# The changelog's entry carries the project's VERSION, like the banner.
set(PRAVEL_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/packaged/changelog)
configure_file(doc/changelog.in ${PRAVEL_CHANGELOG} @ONLY)

install(TARGETS pravel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (the package) also drops the compilers' version strings, as Debian's own
# packaging does.
if(CMAKE_OBJCOPY AND NOT APPLE)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pravel\"
        RESULT_VARIABLE objcopy_result)
      if(NOT objcopy_result EQUAL 0)
        message(FATAL_ERROR \"objcopy failed: \${objcopy_result}\")
      endif()
    endif()")
endif()

# Debian keeps manual pages and changelogs compressed, with gzip -9 and no time stamp (-n), so
# that the same sources give the same package.
find_program(PRAVEL_GZIP gzip)
if(PRAVEL_GZIP AND NOT APPLE)
  set(PRAVEL_PACKAGED_DIR ${CMAKE_CURRENT_BINARY_DIR}/packaged)
  set(manual_gz ${PRAVEL_PACKAGED_DIR}/pravel.1.gz)
  set(changelog_gz ${PRAVEL_PACKAGED_DIR}/changelog.gz)
  add_custom_command(
    OUTPUT ${manual_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PRAVEL_PACKAGED_DIR}
    COMMAND ${PRAVEL_GZIP} -9n -c ${PRAVEL_MANUAL_PAGE} > ${manual_gz}
    MAIN_DEPENDENCY ${PRAVEL_MANUAL_PAGE}
    COMMENT "Compressing the manual page")
  add_custom_command(
    OUTPUT ${changelog_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PRAVEL_PACKAGED_DIR}
    COMMAND ${PRAVEL_GZIP} -9n -c ${PRAVEL_CHANGELOG} > ${changelog_gz}
    MAIN_DEPENDENCY ${PRAVEL_CHANGELOG}
    COMMENT "Compressing the changelog")
  add_custom_target(pravel_packaged_docs ALL DEPENDS ${manual_gz} ${changelog_gz})
  install(FILES ${manual_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${changelog_gz} DESTINATION ${PRAVEL_DOC_DIR})
else()
  install(FILES ${PRAVEL_MANUAL_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PRAVEL_CHANGELOG} DESTINATION ${PRAVEL_DOC_DIR})
endif()
install(FILES README.md doc/copyright DESTINATION ${PRAVEL_DOC_DIR})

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
    "leaves an office process behind, and reports the outcome in its exit status.")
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

# A plain `cpack` builds the Debian package where that is the system's format.
if(NOT APPLE)
  set(CPACK_GENERATOR DEB)
endif()
include(CPack)
