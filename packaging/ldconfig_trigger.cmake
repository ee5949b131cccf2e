# Run by cpack after the packages are made (CPACK_POST_BUILD_SCRIPTS).
# CPack writes ldconfig calls into the maintainer scripts of a package with a
# shared library; Debian now lets a dpkg trigger refresh the loader's cache
# instead, and lintian counts the missing trigger as an error. This rebuilds
# the library's package with the trigger and without those two scripts.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name "${deb}" NAME)
    if(NOT name MATCHES "^libkorv-sdk[0-9]+_.*\\.deb$")
        continue()
    endif()
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${deb}" "${tree}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "dpkg-deb -R ${deb} failed")
    endif()
    file(REMOVE "${tree}/DEBIAN/postinst" "${tree}/DEBIAN/postrm")
    file(WRITE "${tree}/DEBIAN/triggers" "activate-noawait ldconfig\n")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -b "${tree}" "${deb}"
                    OUTPUT_QUIET RESULT_VARIABLE failed)
    file(REMOVE_RECURSE "${tree}")
    if(failed)
        message(FATAL_ERROR "dpkg-deb -b ${deb} failed")
    endif()
endforeach()
