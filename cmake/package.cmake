# The Debian package (scripts/package.sh): what `cmake --install` puts under the prefix, installed
# under /usr. Depends comes from the shared libraries the executable links, plus the signature
# verifier that the installer check runs (without it every installer is refused); the keyring,
# the speech program and a colour emoji font (the offline page's sign) are recommended, not
# required.
file(READ "${CMAKE_SOURCE_DIR}/manifest/app/app.json" vq_package_json)
string(JSON vq_package_name GET "${vq_package_json}" product_name)
string(JSON vq_package_version GET "${vq_package_json}" version)
string(JSON vq_package_summary GET "${vq_package_json}" package description)
string(JSON vq_package_vendor GET "${vq_package_json}" package authors)
string(TOLOWER "${vq_package_name}" vq_package_name)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${vq_package_name}")
set(CPACK_PACKAGE_VERSION "${vq_package_version}")
set(CPACK_PACKAGE_VENDOR "${vq_package_vendor}")
set(CPACK_PACKAGE_CONTACT "${vq_package_vendor}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${vq_package_summary}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "osslsigncode")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, speech-dispatcher, fonts-noto-color-emoji")
include(CPack)
