#include <QImage>
#include <QTest>

// The desktop icons as installed: each must be the 32 x 32 picture scaled by
// nearest neighbour, in the directory of its own size. A smoothing scaler
// would mix colours along every edge of the pixel art.
class InstalledIconsTest : public QObject {
    Q_OBJECT

private slots:
    void iconIsThePictureScaledByNearestNeighbour_data();
    void iconIsThePictureScaledByNearestNeighbour();
};

void InstalledIconsTest::iconIsThePictureScaledByNearestNeighbour_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
        QTest::newRow(qPrintable(QStringLiteral("%1x%1").arg(size))) << size;
}

void InstalledIconsTest::iconIsThePictureScaledByNearestNeighbour()
{
    QFETCH(int, size);
    const QImage picture(QStringLiteral(DORVANE_ICON_PICTURE));
    QCOMPARE(picture.size(), QSize(32, 32));

    const QString path = QStringLiteral(DORVANE_INSTALLED_ICONS "/%1x%1/apps/%2.png").arg(size).arg(DORVANE_APP_ID);
    const QImage icon(path);
    QVERIFY2(!icon.isNull(), qPrintable(path + QStringLiteral(" is missing or not a picture")));
    QCOMPARE(icon.size(), QSize(size, size));

    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const QRgb expected = picture.pixel(x * 32 / size, y * 32 / size);
            if (icon.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) is #%3, not #%4 of the picture")
                                     .arg(x).arg(y)
                                     .arg(icon.pixel(x, y), 8, 16, QLatin1Char('0'))
                                     .arg(expected, 8, 16, QLatin1Char('0'))));
        }
    }
}

QTEST_GUILESS_MAIN(InstalledIconsTest)
#include "InstalledIconsTest.moc"
