// Samples for check_menus_and_dialogs_selftest.sh: each line ending in
// "caught" must be reported by the check, and no other line.
void samples(QWidget* parent) {
    QMenu menu(parent);  // caught
    QMessageBox box;  // caught
    const QFileDialog files(parent);  // caught
    ConfirmDialog confirm{parent};  // caught
    QMessageBox::warning(parent, title, text);  // caught
    const auto answer = QMessageBox::question(parent, title, text);  // caught
    const QString name = QInputDialog::getText(parent, title, label);  // caught
    const QString path = QFileDialog::getOpenFileName(parent);  // caught
    auto* menu2 = new QMenu(parent);
    auto* box2 = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box2->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    QMessageBox::StandardButton pressed = QMessageBox::Ok;
}
