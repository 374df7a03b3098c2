# The Debian package (cpack -G DEB, see scripts/package.sh): every program with its data,
# manual pages, desktop entries and icons, installed under /usr. The run-time libraries
# come from dpkg-shlibdeps, so the package names exactly what the programs link; only the
# window and the converter link Qt.
set(CPACK_PACKAGE_NAME bramel)
set(CPACK_PACKAGE_VENDOR "Bramel")
set(CPACK_PACKAGE_CONTACT "Bramel developers <bramel@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "lossless media multiplexer for AVI and Matroska")
# The summary is the description's first line; this is the rest.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Bramel reads AVI, Matroska, elementary audio (MP3, AC3, DTS, AAC, Vorbis, PCM), text\n"
    "subtitles and chapter lists, and writes AVI or Matroska without re-encoding, with\n"
    "splitting, joining, chapters and stream extraction. It is driven by script files from\n"
    "the console (bramel) or by a window (bramel-gui); bramel-converter converts subtitle\n"
    "files between ASS/SSA and the program's own event dialect.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window needs a platform plugin to show at all; the libraries alone do not bring one.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, man-db")
include(CPack)
