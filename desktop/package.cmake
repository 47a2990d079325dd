# SPDX-License-Identifier: MIT
# The Debian package korvast_<version>_<arch>.deb, packed by CPack's DEB
# generator from the install rules under /usr. scripts/package.sh builds it
# with Debian's hardening flags and checks it with lintian.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvast)
set(CPACK_PACKAGE_VENDOR "korvast developers")
set(CPACK_PACKAGE_CONTACT ${KORVAST_MAINTAINER})
set(CPACK_PACKAGE_HOMEPAGE_URL ${KORVAST_HOMEPAGE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "snake arcade game with caves, a boss level and a second chance")
set(CPACK_PACKAGE_DESCRIPTION "\
korvast is a single-player snake arcade game. The snake grows by three
segments with every apple it eats; at 45 segments the level is complete.
Two entrances lead from every level into a cave view below the field,
where a prize shows up at random moments. Four walled levels lead to a
boss level; after the last life a one-time death level gives a second
chance, and a flawless boss level opens a secret one. An intro, death
screens and credits with their own music stand around the game.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, with the versions it needs, found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# The program stripped, Debian's documentation files and the manual page
# compressed, in the staged tree before it is packed (the plain install keeps
# the program and the page as they are).
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-stage.cmake)
set(CPACK_KORVAST_COPYRIGHT ${CMAKE_CURRENT_LIST_DIR}/copyright)
set(CPACK_KORVAST_CHANGELOG ${CMAKE_BINARY_DIR}/desktop/changelog)
set(CPACK_KORVAST_PROGRAM ${CMAKE_INSTALL_LIBEXECDIR}/korvast/korvast)

include(CPack)
