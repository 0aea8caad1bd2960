// Samples for check_asserts_in_callbacks_selftest.sh: each line ending in
// "caught" must be reported by the check, and no other line.
void samples() {
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_TRUE(dialog);  // caught
        dialog->close();
    });
    QTimer::singleShot(0, &window, [&] {
        EXPECT_TRUE(window.isVisible());
        ASSERT_NE(window.findChild<QDialog*>(), nullptr) << "no dialog";  // caught
    });
    QMetaObject::invokeMethod(qApp, [&] { ASSERT_TRUE(done); }, Qt::QueuedConnection);  // caught
    timer.callOnTimeout([&] {
        ASSERT_FALSE(failed);  // caught
    });
    answerSoon([&] {
        ASSERT_TRUE(QApplication::activeModalWidget());
    });
    QTimer::singleShot(0, [&] { EXPECT_TRUE(done); });
    ASSERT_TRUE(done);
}
