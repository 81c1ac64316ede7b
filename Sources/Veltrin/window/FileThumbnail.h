#pragma once

#include <QLabel>
#include <filesystem>

namespace veltrin {

class ThumbnailService;

// The 32-point picture of a row's file: a symbol for its kind by its name (a photo for an image,
// a page of text for a PDF, a film for a video, a blank page for any other file) until the
// thumbnail helper's picture arrives; a picture that cannot be made leaves the symbol. Asked
// once, when the row is made.
class FileThumbnail : public QLabel {
  public:
    static constexpr int side = 32;

    FileThumbnail(const std::filesystem::path& file, ThumbnailService* service,
                  QWidget* parent = nullptr);

    // The name of the symbol (Symbols) for the kind of `file` by its name.
    static QString symbol(const std::filesystem::path& file);

    // Whether the helper's picture replaced the symbol.
    bool hasPicture() const { return hasPicture_; }

  private:
    void show(const QImage& image);

    bool hasPicture_ = false;
};

}  // namespace veltrin
