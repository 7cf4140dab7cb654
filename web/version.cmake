# Writes the page's service worker (ENTRADA to SALIDA) with the version of the page's files:
# a digest of the names and contents of FICHEROS (comma-separated, relative to CARPETA), so
# that a change to any of them makes a new version, which replaces the cache of the old.
string(REPLACE "," ";" lista "${FICHEROS}")
set(todo "")
set(nombres "")
foreach(f ${lista})
  file(SHA256 "${CARPETA}/${f}" digesto)
  string(APPEND todo "${f} ${digesto}\n")
  list(APPEND nombres "'${f}'")
endforeach()
string(SHA256 VERSION "${todo}")
string(SUBSTRING "${VERSION}" 0 16 VERSION)
list(JOIN nombres ", " FICHEROS)
configure_file("${ENTRADA}" "${SALIDA}" @ONLY)
