// SPDX-License-Identifier: MIT
#include "UiDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

void WhenModal(const char* className, std::function<void(QWidget*)> act, int triesLeft) {
    QTimer::singleShot(10, [className, act = std::move(act), triesLeft] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->inherits(className)) {
            act(modal);
            return;
        }
        if (triesLeft > 0)
            WhenModal(className, act, triesLeft - 1);
    });
}

void AnswerSaveDialog(const QString& name, SaveDialogSeen* seen,
                      std::function<void()> beforeAccept) {
    WhenModal("QFileDialog", [name, seen, beforeAccept](QWidget* widget) {
        auto* dialog = static_cast<QFileDialog*>(widget);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (seen) {
            seen->directory = dialog->directory().absolutePath();
            seen->offeredName = edit ? edit->text() : QString();
            seen->title = dialog->windowTitle();
            seen->nameFilters = dialog->nameFilters();
            seen->defaultSuffix = dialog->defaultSuffix();
            seen->confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            seen->nativeDialog = !dialog->testOption(QFileDialog::DontUseNativeDialog);
        }
        if (name.isEmpty() || !edit) {
            dialog->reject();
            return;
        }
        // A selection in the file list wins over the typed name, and the dialog may select the
        // last chosen file late, once its folder has loaded: drop it so the typed name counts.
        for (auto* view : dialog->findChildren<QAbstractItemView*>())
            if (view->selectionModel())
                view->clearSelection();
        edit->selectAll();
        edit->setText(name);
        if (beforeAccept)
            beforeAccept();
        // As the Save button does.
        QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
        // A dialog that is still up asked something; close it so a run cannot hang on it.
        if (dialog->isVisible())
            dialog->reject();
    });
}

void AnswerErrorBox(ErrorBoxSeen* seen) {
    WhenModal("QMessageBox", [seen](QWidget* widget) {
        auto* box = static_cast<QMessageBox*>(widget);
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        seen->buttons = box->standardButtons();
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
    });
}
