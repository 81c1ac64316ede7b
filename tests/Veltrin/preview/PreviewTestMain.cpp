#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>

#include "Veltrin/base/BackgroundWork.h"

// The preview's tests run inside a widgets application without a display.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QLocale::setDefault(QLocale::c());
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    veltrin::BackgroundWork::finishAll();
    return status;
}
