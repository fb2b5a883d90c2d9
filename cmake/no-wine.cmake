# Stands in for Wine when it is missing (see mingw-w64.cmake).
message(FATAL_ERROR "these tests need Wine: apt-get install wine")
