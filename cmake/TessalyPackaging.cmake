# The Debian package, made by CPack from the install rules: scripts/package.sh builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaly)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tessaly")
set(CPACK_PACKAGE_CONTACT "Tessaly Maintainers <maintainers@tessaly.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "certificate inspector for the Zorvane file previewer")
set(CPACK_PACKAGE_DESCRIPTION
    "Tessaly reads PEM text with any number of blocks, DER certificates, PKCS#7
bundles and PKCS#12 containers, decodes every certificate and private key,
links issuers with verified signatures, gives structure and trust verdicts
and matches keys to certificates.
.
This package holds the preview plugin module, the reference host
zorvane-preview, which opens certificate files on the desktop, and the
command-line inspector tessaly-inspect, which prints the same analysis as
text or JSON.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories made for the package are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Trust verdicts read the system's trust store.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
