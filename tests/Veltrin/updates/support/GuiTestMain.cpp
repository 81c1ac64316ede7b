#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "Veltrin/base/BackgroundWork.h"

// Sheets are tested without a display, in the C locale.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale::c());
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    veltrin::BackgroundWork::finishAll();
    return status;
}
