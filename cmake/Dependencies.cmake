# Every dependency comes from Debian; none is vendored. See scripts/setup.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
# Debian installs only the shared kissfft targets; without SHARED the config defines no target.
find_package(kissfft CONFIG REQUIRED COMPONENTS SHARED float)
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(ALSA    REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(FFMPEG  REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample libswscale)
pkg_check_modules(GSF     REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(PNG     REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG    REQUIRED IMPORTED_TARGET libjpeg)

if(QV_BUILD_UI)
  find_package(OpenGL REQUIRED)
  find_package(SDL2 CONFIG REQUIRED)
  # Static Dear ImGui 1.86 with its SDL2 and OpenGL3 back-ends inside the archive.
  pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
endif()

if(QV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  if(QV_BUILD_UI)
    # The program tests look at the real window on the X display.
    find_package(X11 REQUIRED)
  endif()
endif()
if(QV_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
