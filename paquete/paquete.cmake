# Installing compressed files, and the Debian package.
#
# The package is made by CPack from the install rules: in the build folder,
#   cpack -G DEB          (needs dpkg-dev and file: ./instala-dependencias --paquete)
# gives compu1_<version>_<architecture>.deb. The version is the project's; the dependencies
# are those of the program's shared libraries, as dpkg-shlibdeps finds them.

find_program(GZIP gzip REQUIRED)

# Installs fuente into destino compressed with gzip -9n (no name, no time stamp), as Debian
# keeps manual pages and changelogs. copia is where the build keeps it (copia.gz); the
# target that makes it is listed in the global property COMPRIMIDOS, so that the program's
# target can bring it along.
function(instala_comprimido fuente copia destino)
  add_custom_command(OUTPUT ${copia}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${fuente} ${copia}
    COMMAND ${GZIP} -9nf ${copia}
    DEPENDS ${fuente}
    COMMENT "Compressing ${copia}"
    VERBATIM)
  file(RELATIVE_PATH nombre ${CMAKE_BINARY_DIR} ${copia})
  string(MAKE_C_IDENTIFIER "comprime_${nombre}" objetivo)
  add_custom_target(${objetivo} ALL DEPENDS ${copia}.gz)
  set_property(GLOBAL APPEND PROPERTY COMPRIMIDOS ${objetivo})
  install(FILES ${copia}.gz DESTINATION ${destino})
endfunction()

# What Debian wants in every package's documentation folder: the copyright, and a changelog
# whose latest entry is this version.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
string(TIMESTAMP FECHA_PAQUETE "%a, %d %b %Y %H:%M:%S +0000" UTC)  # or SOURCE_DATE_EPOCH's
set(MANTENEDOR "Seed 456f670d maintainers <maintainers@users.noreply.c-seed-456f670d.example>")
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/paquete/changelog.fuente
  @ONLY)
instala_comprimido(${CMAKE_BINARY_DIR}/paquete/changelog.fuente
  ${CMAKE_BINARY_DIR}/paquete/changelog ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME compu1)
set(CPACK_PACKAGE_CONTACT "${MANTENEDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/descripcion)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The package carries the program without its debugging symbols.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
