// The content types of uploads: every suffix whose type is fixed, and the
// rules of the match (the whole path's ending, letter case ignored).
#include "mime_types.h"

#include <QTest>

#include <cstdlib>

namespace {

// One row of a table: the path that goes in and the exact type that must come out. Both tables use
// it, so types() can treat their rows alike.
struct Case {
    // Doubles as the name of the test row, so a failing row shows the path it stands for.
    const char* path;
    // Compared byte for byte. Text in brackets, as in "drawing/x-dwf (old)", belongs to the
    // expected value.
    const char* type;
};

// One row per suffix, all with the stem x, so only the ending decides. A type can't be inferred
// from a neighbour: x.mp2 gives audio/mpeg but x.mp3 gives audio/mpeg3. The dot counts as well:
// x.tgz expects application/gnutar, although its letters end like those of x.gz, which expects
// application/x-compressed. The order of the rows has no meaning.
const Case kFixedTypes[] = {
    {"x.aif", "audio/aiff"},
    {"x.aifc", "audio/aiff"},
    {"x.aiff", "audio/aiff"},
    {"x.arj", "application/arj"},
    {"x.asx", "application/x-mplayer2"},
    {"x.au", "audio/basic"},
    {"x.avi", "application/x-troff-msvideo"},
    {"x.bin", "application/mac-binary"},
    {"x.bmp", "image/bmp"},
    {"x.c", "text/plain"},
    {"x.cc", "text/plain"},
    {"x.cdf", "application/cdf"},
    {"x.cer", "application/pkix-cert"},
    {"x.class", "application/java"},
    {"x.com", "application/octet-stream"},
    {"x.cpt", "application/mac-compactpro"},
    {"x.crl", "application/pkcs-crl"},
    {"x.crt", "application/pkix-cert"},
    {"x.csh", "application/x-csh"},
    {"x.dl", "video/dl"},
    {"x.dwf", "drawing/x-dwf (old)"},
    {"x.dwg", "application/acad"},
    {"x.dxf", "application/dxf"},
    {"x.elc", "application/x-bytecode.elisp (compiled elisp)"},
    {"x.evy", "application/envoy"},
    {"x.f", "text/plain"},
    {"x.f90", "text/plain"},
    {"x.fif", "application/fractals"},
    {"x.fli", "video/fli"},
    {"x.for", "text/plain"},
    {"x.fpx", "image/vnd.fpx"},
    {"x.gl", "video/gl"},
    {"x.gz", "application/x-compressed"},
    {"x.gzip", "application/x-gzip"},
    {"x.h", "text/plain"},
    {"x.hh", "text/plain"},
    {"x.hlp", "application/hlp"},
    {"x.hqx", "application/binhex"},
    {"x.iges", "application/iges"},
    {"x.igs", "application/iges"},
    {"x.jav", "text/plain"},
    {"x.java", "text/plain"},
    {"x.jfif", "image/jpeg"},
    {"x.jpe", "image/jpeg"},
    {"x.jpeg", "image/jpeg"},
    {"x.jpg", "image/jpeg"},
    {"x.kar", "audio/midi"},
    {"x.ksh", "application/x-ksh"},
    {"x.la", "audio/nspaudio"},
    {"x.lha", "application/lha"},
    {"x.lma", "audio/nspaudio"},
    {"x.lsp", "application/x-lisp"},
    {"x.lzh", "application/octet-stream"},
    {"x.lzx", "application/lzx"},
    {"x.m", "text/plain"},
    {"x.mcd", "application/mcad"},
    {"x.mcf", "image/vasa"},
    {"x.mid", "application/x-midi"},
    {"x.midi", "application/x-midi"},
    {"x.mif", "application/x-frame"},
    {"x.mime", "message/rfc822"},
    {"x.mm", "application/base64"},
    {"x.mod", "audio/mod"},
    {"x.mp2", "audio/mpeg"},
    {"x.mp3", "audio/mpeg3"},
    {"x.mpa", "audio/mpeg"},
    {"x.mpg", "audio/mpeg"},
    {"x.p10", "application/pkcs10"},
    {"x.p12", "application/pkcs-12"},
    {"x.p7c", "application/pkcs7-mime"},
    {"x.p7m", "application/pkcs7-mime"},
    {"x.pcl", "application/vnd.hp-pcl"},
    {"x.pfunk", "audio/make"},
    {"x.pgm", "image/x-portable-graymap"},
    {"x.pl", "text/plain"},
    {"x.pm", "image/x-xpixmap"},
    {"x.pnm", "application/x-portable-anymap"},
    {"x.pot", "application/mspowerpoint"},
    {"x.pps", "application/mspowerpoint"},
    {"x.ppt", "application/mspowerpoint"},
    {"x.ra", "audio/x-pn-realaudio"},
    {"x.ras", "application/x-cmu-raster"},
    {"x.rm", "application/vnd.rn-realmedia"},
    {"x.rmp", "audio/x-pn-realaudio"},
    {"x.rng", "application/ringing-tones"},
    {"x.rt", "text/richtext"},
    {"x.rtf", "application/rtf"},
    {"x.rtx", "application/rtf"},
    {"x.scm", "application/x-lotusscreencam"},
    {"x.sdp", "application/sdp"},
    {"x.sea", "application/sea"},
    {"x.sgm", "text/sgml"},
    {"x.sgml", "text/sgml"},
    {"x.sh", "application/x-bsh"},
    {"x.shar", "application/x-bsh"},
    {"x.shtml", "text/html"},
    {"x.sit", "application/x-sit"},
    {"x.snd", "audio/basic"},
    {"x.spc", "application/x-pkcs7-certificates"},
    {"x.stl", "application/sla"},
    {"x.svf", "image/vnd.dwg"},
    {"x.svr", "application/x-world"},
    {"x.tbk", "application/toolbook"},
    {"x.tcl", "application/x-tcl"},
    {"x.text", "application/plain"},
    {"x.tgz", "application/gnutar"},
    {"x.tif", "image/tiff"},
    {"x.tiff", "image/tiff"},
    {"x.tsp", "application/dsptype"},
    {"x.ustar", "application/x-ustar"},
    {"x.uu", "application/octet-stream"},
    {"x.viv", "video/vivo"},
    {"x.vivo", "video/vivo"},
    {"x.voc", "audio/voc"},
    {"x.vrml", "application/x-vrml"},
    {"x.wav", "audio/wav"},
    {"x.wp5", "application/wordperfect"},
    {"x.wpd", "application/wordperfect"},
    {"x.wri", "application/mswrite"},
    {"x.wrl", "application/x-world"},
    {"x.wrz", "model/vrml"},
    {"x.xbm", "image/x-xbitmap"},
    {"x.xla", "application/excel"},
    {"x.xlb", "application/excel"},
    {"x.xlc", "application/excel"},
    {"x.xld", "application/excel"},
    {"x.xlk", "application/excel"},
    {"x.xll", "application/excel"},
    {"x.xlm", "application/excel"},
    {"x.xls", "application/excel"},
    {"x.xlt", "application/excel"},
    {"x.xlv", "application/excel"},
    {"x.xlw", "application/excel"},
    {"x.xml", "application/xml"},
    {"x.xpm", "image/x-xpixmap"},
    {"x.xwd", "image/x-xwd"},
    {"x.z", "application/x-compress"},
    {"x.zip", "application/x-compressed"},
    {"x.htm", "text/html"},
    {"x.html", "text/html"},
    {"x.txt", "text/plain"},
    {"x.log", "text/plain"},
    {"x.css", "text/css"},
    {"x.js", "application/x-javascript"},
    {"x.gif", "image/gif"},
    {"x.png", "image/png"},
    {"x.ico", "image/x-icon"},
    {"x.pdf", "application/pdf"},
    {"x.ps", "application/postscript"},
    {"x.eps", "application/postscript"},
    {"x.doc", "application/msword"},
    {"x.dot", "application/msword"},
    {"x.word", "application/msword"},
    {"x.tar", "application/x-tar"},
    {"x.bz2", "application/x-bzip2"},
    {"x.exe", "application/octet-stream"},
    {"x.swf", "application/x-shockwave-flash"},
    {"x.mov", "video/quicktime"},
    {"x.qt", "video/quicktime"},
    {"x.mpeg", "video/mpeg"},
    {"x.cpp", "text/x-c"},
    {"x.py", "text/x-script.phyton"},
};

// Paths chosen for the rule they exercise. archive.tar.gz takes the type of .gz, not the
// application/x-tar of .tar. dir.zip/file falls back to application/octet-stream, because a suffix
// in a directory name is not the path's ending; the unlisted .json, names without a dot and the
// empty path end there too. The bytes \xc3\xa4 are a UTF-8 letter ahead of an upper-case suffix.
// x.zip, x.elc and x.dwf also stand in kFixedTypes, so a change to their types has to be made in
// both tables.
const Case kRules[] = {
    {"PHOTO.JPG", "image/jpeg"},
    {"report.HTML", "text/html"},
    {"archive.tar.gz", "application/x-compressed"},
    {"/home/u/song.mp3", "audio/mpeg3"},
    {"x.zip", "application/x-compressed"},
    {"a.avi", "application/x-troff-msvideo"},
    {"data.json", "application/octet-stream"},
    {"notes", "application/octet-stream"},
    {"readme", "application/octet-stream"},
    {"folder.d/file", "application/octet-stream"},
    {"dir.zip/file", "application/octet-stream"},
    {"x.elc", "application/x-bytecode.elisp (compiled elisp)"},
    {"x.dwf", "drawing/x-dwf (old)"},
    {"script.py", "text/x-script.phyton"},
    {"b\xc3\xa4r.PNG", "image/png"},
    {"", "application/octet-stream"},
};

} // namespace

// Qt Test finds the private slots through the meta-object and pairs types_data() with types() by
// name. It fills the table first, then runs types() once for each row.
class MimeTypesTest : public QObject {
    Q_OBJECT
  private slots:
    // Turns both tables into rows of one data table, so a new case needs only a new line in a
    // table and no new test code.
    void types_data() {
        // The column names and types must match the QFETCH lines in types(). They are looked up at
        // run time, so a mismatch shows up as a failing test and not as a compile error.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type");
        for (const Case& c : kFixedTypes)
            QTest::newRow(c.path) << QByteArray(c.path) << QByteArray(c.type);
        // The empty path becomes an empty but non-null QByteArray, so types() passes on a valid
        // pointer to an empty string.
        for (const Case& c : kRules)
            QTest::newRow(c.path) << QByteArray(c.path) << QByteArray(c.type);
    }
    // Checks one row: asks for the type of the path and compares the answer with the expected
    // text.
    void types() {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        // Starts as null so that the check after the call can tell whether a result was set.
        char* out = nullptr;
        // The result comes back through the first argument. The path pointer belongs to the local
        // QByteArray, which stays alive until the slot ends.
        mimeTypeForFile(&out, path.constData());
        // QVERIFY leaves the slot on failure, so a missing result is reported here and not as a
        // mismatch with an empty type.
        QVERIFY(out != nullptr);
        QCOMPARE(QByteArray(out), type);
        // The caller owns the returned string and releases it with free(), so mimeTypeForFile()
        // has to allocate it with malloc() or a relative, not with new.
        std::free(out);
    }
};

// Creates only a QCoreApplication, so the test runs without a display. A case that needs widgets
// would need QTEST_MAIN instead. The moc file is included below because the Q_OBJECT class is
// defined in this .cpp.
QTEST_GUILESS_MAIN(MimeTypesTest)
#include "mime_types_test.moc"
