#include "Veltrin/app/FilePanels.h"

#include <QFileDialog>

#include "Veltrin/engine/QueueModel.h"

namespace veltrin::FilePanels {
namespace {

QString nameFilter(const std::vector<std::string>& extensions) {
    QStringList patterns;
    for (const auto& extension : extensions) {
        const auto each = QString::fromStdString(extension);
        patterns << "*." + each << "*." + each.toUpper();
    }
    return "Images, PDFs and videos (" + patterns.join(' ') + ")";
}

}  // namespace

std::vector<std::filesystem::path> openFiles(const OpenFilesRequest& request, QWidget* parent) {
    QFileDialog dialog(parent, QString::fromStdString(request.message));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog.setNameFilter(nameFilter(request.extensions));
    std::vector<std::filesystem::path> chosen;
    if (dialog.exec() == QDialog::Accepted)
        for (const auto& file : dialog.selectedFiles())
            chosen.emplace_back(file.toStdString());
    return chosen;
}

std::optional<std::filesystem::path> chooseFolder(const SaveFolderRequest& request,
                                                  QWidget* parent) {
    QFileDialog dialog(parent, QString::fromStdString(request.message));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    if (request.startFolder)
        dialog.setDirectory(QString::fromStdString(request.startFolder->string()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

}  // namespace veltrin::FilePanels
