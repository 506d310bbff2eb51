# Included by the top-level CMakeLists.txt once the plug-in DLL target exists.
# The project version is the one version of every release output.
set(MORVANE_COPYRIGHT_YEAR 2026)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/morvane-version.txt CONTENT "${PROJECT_VERSION}\n")
enable_language(RC)
configure_file(${PROJECT_SOURCE_DIR}/src/plugin/version.rc.in ${CMAKE_BINARY_DIR}/generated/version.rc @ONLY)
target_sources(morvane PRIVATE ${CMAKE_BINARY_DIR}/generated/version.rc)
# Same sources, same bytes: no link time in the PE header, no source path in the code.
target_link_options(morvane PRIVATE -Wl,--no-insert-timestamp)
target_compile_options(morvane_core PRIVATE -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
target_compile_options(morvane PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=>)
option(MORVANE_STRIP "Link the DLL without symbols and debugging sections" OFF)
if(MORVANE_STRIP)
  target_link_options(morvane PRIVATE -s)
endif()

# The texts that go beside the DLL, as Windows tools read them.
set(MORVANE_RELEASE_FILES ${CMAKE_BINARY_DIR}/release-files)
configure_file(${PROJECT_SOURCE_DIR}/packaging/zip/使用说明.txt ${CMAKE_BINARY_DIR}/generated/使用说明.txt @ONLY)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(
  OUTPUT ${MORVANE_RELEASE_FILES}/使用说明.txt ${MORVANE_RELEASE_FILES}/发布者.ini
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MORVANE_RELEASE_FILES}
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/windows-text.py utf8-bom
    ${CMAKE_BINARY_DIR}/generated/使用说明.txt ${MORVANE_RELEASE_FILES}/使用说明.txt
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/windows-text.py gbk
    ${PROJECT_SOURCE_DIR}/packaging/zip/发布者.ini ${MORVANE_RELEASE_FILES}/发布者.ini
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows-text.py ${CMAKE_BINARY_DIR}/generated/使用说明.txt ${PROJECT_SOURCE_DIR}/packaging/zip/发布者.ini
  COMMENT "Writing the guide and the example publisher file for Windows")
add_custom_target(release_files ALL
  DEPENDS ${MORVANE_RELEASE_FILES}/使用说明.txt ${MORVANE_RELEASE_FILES}/发布者.ini)

# The zip and text writers of scripts/release.sh (plain Python, no Wine).
add_test(NAME release_packaging COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/release/packaging_test.py)
set_tests_properties(release_packaging PROPERTIES LABELS release)
