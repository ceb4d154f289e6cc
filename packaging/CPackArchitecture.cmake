# Read by cpack before it builds the packages.  dpkg-shlibdeps takes the
# architecture whose libraries and symbols files it consults from
# DEB_HOST_ARCH: for a cross-built package, the package's own architecture,
# not the build machine's.
if(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(ENV{DEB_HOST_ARCH} "${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}")
endif()
