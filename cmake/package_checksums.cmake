# Run by cpack after it packed, before it moves the zip to the package
# folder: the exe goes there too, and SHA256SUMS beside both lists them as
# sha256sum writes and checks.
list(GET CPACK_PACKAGE_FILES 0 zip)
set(folder "${CPACK_PACKAGE_DIRECTORY}")
get_filename_component(zip_name "${zip}" NAME)
file(COPY "${CPACK_PRELOADER_EXE}" DESTINATION "${folder}")
file(SHA256 "${zip}" zip_hash)
file(SHA256 "${folder}/preloader.exe" exe_hash)
file(WRITE "${folder}/SHA256SUMS" "${zip_hash}  ${zip_name}\n${exe_hash}  preloader.exe\n")
message(STATUS "SHA256SUMS written beside ${zip_name}")
