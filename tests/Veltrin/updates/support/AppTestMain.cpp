#include <gtest/gtest.h>

#include <QCoreApplication>

#include "Veltrin/base/BackgroundWork.h"

// The application library's tests run inside a Qt application object, as the library does.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    veltrin::BackgroundWork::finishAll();
    return status;
}
