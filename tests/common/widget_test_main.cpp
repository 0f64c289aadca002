/*
 * Entry point for widget tests: the same isolation, but under a QApplication.
 */
#include "common/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing_env::isolateProcess();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
