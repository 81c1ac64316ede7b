#include <gtest/gtest.h>

#include <QCoreApplication>

// The application library's tests run inside a Qt application object, as the library does.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
