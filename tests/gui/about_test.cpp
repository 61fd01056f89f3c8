// SPDX-FileCopyrightText: 2027 The Ventola developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The about window in-process: its caption's exact bytes, its layout, the focus and key rules.
#include "modal.h"
#include "unit4.h"
#include "widgets/application.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QXmlStreamReader>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// 23 spaces and the first line, CR LF, the second line: 139 bytes of UTF-8.
const QByteArray aboutText = QByteArray(23, ' ') + "Данная программа\r\nвыполняет систему "
                                                   "заказов для нового клиента";

// The text of a property of one widget, as the window description file holds it.
QString uiProperty(const QString& file, const QString& widget, const QString& property) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<cannot open %1>").arg(file);
    QXmlStreamReader xml(&f);
    QString current;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("widget"))
            current = xml.attributes().value(QLatin1String("name")).toString();
        else if (xml.name() == QLatin1String("property") && current == widget &&
                 xml.attributes().value(QLatin1String("name")) == property) {
            xml.readNextStartElement();
            return xml.readElementText();
        }
    }
    return QStringLiteral("<no %1.%2>").arg(widget, property);
}

// Runs `check` while `form` is shown modally, then (also when a check failed) clicks "Назад".
int whileShown(Tprogramma& form, const std::function<void()>& check) {
    const auto inside = modal::When(modal::Is(&form), [&](QWidget*) {
        const auto back = qScopeGuard([&] { form.Button1->click(); });
        check();
    });
    return form.ShowModal();
}

} // namespace

class AboutTest : public QObject {
    Q_OBJECT
private slots:
    void captionKeepsItsBytes() {
        QCOMPARE(aboutText.size(), 139);
        // In the window description itself, so that no build step can hide a change there...
        QCOMPARE(uiProperty(VENTOLA_FORMS_DIR "/unit4.ui", "Label1", "text").toUtf8(), aboutText);
        // ...and on the label the window shows.
        Tprogramma form;
        QCOMPARE(form.Label1->text().toUtf8(), aboutText);
        QCOMPARE(form.Label1->textFormat(), Qt::PlainText); // the leading spaces stay
        QVERIFY(!form.Label1->wordWrap());
    }

    void layoutAsDesigned() {
        Tprogramma form;
        QCOMPARE(form.windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(form.size(), QSize(320, 240));
        QCOMPARE(form.Button1->geometry(), QRect(120, 200, 88, 25));
        QCOMPARE(form.Button1->text(), QStringLiteral("Назад"));
        QCOMPARE(form.Button1->accessibleName(), QStringLiteral("Назад"));
        QCOMPARE(form.Label1->pos(), QPoint(32, 88));
        QVERIFY(!form.testAttribute(Qt::WA_SetWindowIcon)); // the application's icon, not its own
    }

    // The label takes the size of its text; a font too wide for the layout is made smaller,
    // half a point at a time, only until the whole text shows inside the window; a font that
    // fits is kept.
    void labelSizesToItsText_data() {
        QTest::addColumn<qreal>("points");
        // clang-format off
        QTest::newRow("small font")   << 6.5;
        QTest::newRow("default font") << QApplication::font().pointSizeF();
        // clang-format on
        for (const qreal points : {8.5, 12.0, 16.0})
            QTest::addRow("%.1f pt", points) << points;
    }
    void labelSizesToItsText() {
        QFETCH(qreal, points);
        const QFont saved = QApplication::font();
        QFont font = saved;
        font.setPointSizeF(points);
        QApplication::setFont(font);
        const Tprogramma form;
        QApplication::setFont(saved);
        const QLabel* label = form.Label1;
        QCOMPARE(label->size(), label->sizeHint());
        QVERIFY2(label->geometry().right() < form.width(),
                 qPrintable(QStringLiteral("label ends at x = %1").arg(label->geometry().right())));
        QVERIFY(label->height() > QFontMetrics(label->font()).height()); // two lines
        if (points == 6.5)
            QCOMPARE(label->font().pointSizeF(), 6.5);
        else
            QVERIFY(label->font().pointSizeF() <= points);
        if (label->font().pointSizeF() < points) {
            // Shrunk no further than needed: half a point larger would not fit.
            QLabel larger(label->text());
            QFont f = label->font();
            f.setPointSizeF(f.pointSizeF() + 0.5);
            larger.setFont(f);
            larger.adjustSize();
            QVERIFY2(label->x() + larger.width() > form.width(),
                     qPrintable(QStringLiteral("%1 pt would end at x = %2 in a window %3 wide")
                                    .arg(f.pointSizeF())
                                    .arg(label->x() + larger.width() - 1)
                                    .arg(form.width())));
        }
    }

    // "Назад" is the one control that takes the focus, and has it at every showing; Escape
    // does nothing; "Назад" closes the window with Cancel.
    void focusAndKeys() {
        Tprogramma form;
        for (QWidget* w : form.findChildren<QWidget*>())
            QVERIFY2(w == form.Button1 || w->focusPolicy() == Qt::NoFocus,
                     qPrintable(w->objectName()));
        QWidget menu; // stands in for the main menu, active between two visits
        for (int showing = 1; showing <= 3; ++showing) {
            menu.show();
            menu.activateWindow();
            QTRY_VERIFY(menu.isActiveWindow());
            menu.hide();
            const int result = whileShown(form, [&] {
                QTRY_COMPARE(QApplication::focusWidget(), form.Button1);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                QCoreApplication::processEvents();
                QVERIFY(form.isVisible());
                QCOMPARE(form.ModalResult(), 0);
                QTest::keyClick(form.Button1, Qt::Key_Tab); // nowhere else to go
                QCOMPARE(QApplication::focusWidget(), form.Button1);
            });
            QCOMPARE(result, 2);
            QVERIFY(!form.isVisible());
        }
    }

    void closeControlActsLikeBack() {
        Tprogramma form;
        const auto closing =
            modal::When(modal::Is(&form), [&](QWidget*) { form.close(); }); // the close control
        QCOMPARE(form.ShowModal(), 2);
        QVERIFY(!form.isVisible());
    }

    // The icon the build renders: six sizes, 32-bit colour, in the resources and in the .ico.
    void iconHasSixSizes() {
        const QList<int> sizes{256, 128, 64, 48, 32, 16};
        for (const int size : sizes) {
            const QImage image(QStringLiteral(":/icons/ventola-%1.png").arg(size));
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY(image.hasAlphaChannel());
        }
        QImageReader ico(VENTOLA_ICON_DIR "/ventola.ico", "ico");
        QCOMPARE(ico.imageCount(), sizes.size());
        QList<int> found;
        for (int i = 0; i < ico.imageCount(); ++i) {
            QVERIFY(ico.jumpToImage(i));
            const QImage image = ico.read();
            QVERIFY2(!image.isNull(), qPrintable(ico.errorString()));
            QCOMPARE(image.width(), image.height());
            QVERIFY(image.hasAlphaChannel());
            found << image.width();
        }
        QCOMPARE(found, sizes);
    }
};

int main(int argc, char** argv) {
    widgets::TApplication app(argc, argv);
    AboutTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "about_test.moc"
