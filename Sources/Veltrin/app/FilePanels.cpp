#include "Veltrin/app/FilePanels.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include "Veltrin/engine/QueueModel.h"

namespace veltrin::FilePanels {
namespace {

// "png" → "*.[pP][nN][gG]": the dialog matches names case-sensitively on this platform.
QString anyCasePattern(const std::string& extension) {
    QString pattern = "*.";
    for (const QChar letter : QString::fromStdString(extension)) {
        if (letter.isLetter())
            pattern += QString("[%1%2]").arg(letter.toLower(), letter.toUpper());
        else
            pattern += letter;
    }
    return pattern;
}

QString nameFilter(const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const auto& extension : extensions)
        patterns << anyCasePattern(extension);
    return "Images, PDFs and videos (" + patterns.join(' ') + ")";
}

QString usersOwnFolder() {
    for (const auto location :
         {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
        const auto folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && folder != QDir::homePath() && QDir(folder).exists())
            return folder;
    }
    return QDir::homePath();
}

}  // namespace

void prepareOpenPanel(QFileDialog& dialog, const OpenFilesRequest& request) {
    dialog.setWindowTitle(QString::fromStdString(request.message));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    // The patterns spell every case out, so the filter's title stays short without them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(nameFilter(request.extensions));
}

void prepareFolderPanel(QFileDialog& dialog, const SaveFolderRequest& request) {
    dialog.setWindowTitle(QString::fromStdString(request.message));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog.setDirectory(request.startFolder ? QString::fromStdString(request.startFolder->string())
                                            : usersOwnFolder());
}

std::vector<std::filesystem::path> openFiles(const OpenFilesRequest& request, QWidget* parent) {
    QFileDialog dialog(parent);
    prepareOpenPanel(dialog, request);
    std::vector<std::filesystem::path> chosen;
    if (dialog.exec() == QDialog::Accepted)
        for (const auto& file : dialog.selectedFiles())
            chosen.emplace_back(file.toStdString());
    return chosen;
}

std::optional<std::filesystem::path> chooseFolder(const SaveFolderRequest& request,
                                                  QWidget* parent) {
    QFileDialog dialog(parent);
    prepareFolderPanel(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace veltrin::FilePanels
