#include "Veltrin/app/FilePanels.h"

#include <QFileDialog>

#include "Veltrin/app/FolderPanel.h"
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

}  // namespace

void prepareOpenPanel(QFileDialog& dialog, const OpenFilesRequest& request) {
    dialog.setWindowTitle(QString::fromStdString(request.message));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    // The patterns spell every case out, so the filter's title stays short without them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(nameFilter(request.extensions));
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
    FolderPanel panel(request, parent);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    return panel.folder();
}

}  // namespace veltrin::FilePanels
