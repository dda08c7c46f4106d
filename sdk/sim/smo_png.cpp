// Writing a port's picture as a PNG file (libpng).
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "smo_picture.h"

namespace sdvr_sim {

bool WritePng(const RgbPicture &picture, const std::string &path, std::string *error) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Either pointer may still be null here; png_destroy_write_struct accepts that and frees
    // whichever was made.
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        *error = path + ": libpng could not start";
        return false;
    }
    // libpng reports errors by long jump; nothing with a destructor lives
    // between here and the end of the writing.
    if (setjmp(png_jmpbuf(png))) {
        // Reached when a libpng call below jumps back. The pointers png, info and file were set
        // before setjmp and not changed since, so their values still hold here.
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        *error = path + ": libpng failed to write the picture";
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Rows are packed without padding: at width 704, row 1 starts at byte 2112.
    for (uint32_t y = 0; y < picture.height; ++y)
        png_write_row(png, picture.rgb.data() + std::size_t{y} * picture.width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still buffers, so a full disk may show only here; success is
    // answered only after it.
    if (std::fclose(file) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace sdvr_sim
