# Run by cpack after it has installed the files of a package and before it
# packs them: writes SHA256SUMS beside them, a line for every file of the
# package in the form that `sha256sum -c` reads.
set(top "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
file(REMOVE "${top}/SHA256SUMS")
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${top}" "${top}/*")
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 "${top}/${file}" sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE "${top}/SHA256SUMS" "${sums}")
