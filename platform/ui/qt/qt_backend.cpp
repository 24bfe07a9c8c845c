#include "platform/ui/qt/qt_backend.h"
#include "platform/ui/modals.h"
#include "platform/ui/qt/qt_commit.h"

#include <cmath>

#include <QtCore/QLibraryInfo>
#include <QtCore/QLocale>

#include <QtGui/QIcon>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleOptionComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QProxyStyle>

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/canvas.h"
#include "platform/codepage.h"
#include "platform/desktop_open.h"
#include "platform/errors.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"
#include "platform/ui/toolkit_texts.h"

namespace {

// Runs the toolkit when Qt delivers the wake-up event.
class TWaker : public QObject {
public:
    explicit TWaker(TQtBackend& backend) : backend_(backend) {}
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        backend_.RunToolkit();
        return true;
    }

private:
    TQtBackend& backend_;
};

// The application's style: the desktop's own, but for the tool bar and
// menu bar overflow buttons' icon. The style reads that from a picture file
// the moment a menu bar is made, and to learn the file's type Qt loads every
// picture plugin it has; drawn here, the program opens its window without
// them.
class TQtStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
            return OverflowIcon(which == SP_ToolBarVerticalExtensionButton);
        return QProxyStyle::standardIcon(which, option, widget);
    }

private:
    // A double chevron pointing on (right, or down when vertical), at one
    // and two device pixels a pixel.
    static QIcon OverflowIcon(bool vertical) {
        QIcon icon;
        for (int scale : {1, 2}) {
            QImage image(16 * scale, 16 * scale, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.scale(scale, scale);
                if (vertical) painter.translate(16, 0), painter.rotate(90);
                painter.setPen(QPen(QColor(48, 48, 48), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                for (double x : {4.5, 8.5}) painter.drawPolyline(QPolygonF({QPointF(x, 4.5), QPointF(x + 3.5, 8), QPointF(x, 11.5)}));
            }
            image.setDevicePixelRatio(scale);
            icon.addPixmap(QPixmap::fromImage(image));
        }
        return icon;
    }
};

// Every event Qt delivers passes here: an exception that a handler of the
// program lets escape ends in the toolkit's exception box, and the loop goes
// on, where Qt alone would end the program. A press begins here, before Qt
// moves the keyboard for it (once: the window's press goes on to its
// widget with the same time).
class TQtApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            const auto* press = static_cast<const QMouseEvent*>(event);
            if (press->timestamp() != pressTime_ || press->timestamp() == 0) PressBegins();
            pressTime_ = press->timestamp();
        }
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            Application().HandleException();
            return true;
        }
    }

private:
    quint64 pressTime_ = 0;
};

bool CanRunQt() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

// The write end of the pipe a termination signal writes to.
int signalWriteFd = -1;

void OnTerminationSignal(int) {
    const char byte = 1;
    if (signalWriteFd >= 0) (void)!write(signalWriteFd, &byte, 1);
}

const bool registered = [] {
    RegisterUIBackend("qt", [] { return std::unique_ptr<TUIBackend>(new TQtBackend()); }, CanRunQt);
    return true;
}();

}  // namespace

TQtBackend::TQtBackend() {
    (void)registered;
    if (QCoreApplication::instance()) throw Exception("A Qt application exists already.");
    app_ = std::make_unique<TQtApplication>(ProgramArgc(), ProgramArgv());
    QApplication::setStyle(new TQtStyle());
    // The toolkit decides when the program ends (its main form), not Qt.
    QApplication::setQuitOnLastWindowClosed(false);
    waker_ = std::make_unique<TWaker>(*this);
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout, [this] { RunToolkit(); });
    clock_.start();
    WatchTerminationSignals();
    InstallQtTheme();
    InstallQtDesktopIcons();
    InstallQtKeyboard();
}

void TQtBackend::WatchTerminationSignals() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    signalWriteFd = fds[0];
    signalNotifier_ = std::make_unique<QSocketNotifier>(fds[1], QSocketNotifier::Read);
    QObject::connect(signalNotifier_.get(), &QSocketNotifier::activated, [fd = fds[1]] {
        char byte;
        (void)!read(fd, &byte, 1);
        if (Application().MainForm) Application().MainForm->Close();
        else Application().Terminate();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void TQtBackend::PrepareFonts() {
    // Qt reads the installed faces into its database at the first text and
    // keeps them for every thread, with the face chosen for a family and
    // the faces that stand in for its missing characters; the controls'
    // font's first metric does all of it. Its engine, shaping and glyphs
    // Qt keeps a thread: a text measured here would be measured again on
    // the thread that shows it.
    const QFontMetrics metrics(QApplication::font());
    (void)metrics.ascent();
}

TQtBackend::~TQtBackend() {
    RemoveQtKeyboard();
    RemoveQtDesktopIcons();
    RemoveQtTheme();
    if (signalNotifier_) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        const int readFd = static_cast<int>(signalNotifier_->socket());
        signalNotifier_.reset();
        close(readFd);
        close(signalWriteFd);
        signalWriteFd = -1;
    }
    timer_.reset();
    waker_.reset();
    SetDialogLanguage("");
    // Objects Qt itself released with deleteLater go before the application.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app_.reset();
}

TQtWindow* TQtBackend::WindowOf(TWinControl& control) { return dynamic_cast<TQtWindow*>(control.NativeWindow()); }

std::unique_ptr<TNativeWindow> TQtBackend::CreateNativeWindow(TWinControl& control, TNativeWindow* parent) {
    return std::make_unique<TQtWindow>(control, dynamic_cast<TQtWindow*>(parent));
}

uint64_t TQtBackend::Now() { return static_cast<uint64_t>(clock_.elapsed()) + 1; }

void TQtBackend::WaitForEvents(int64_t timeoutMs) {
    if (timeoutMs <= 0) return;
    // The toolkit's next timer is armed, so the wait ends in time.
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TQtBackend::Wake() {
    if (!wakePending_.exchange(true)) QCoreApplication::postEvent(waker_.get(), new QEvent(QEvent::User));
}

void TQtBackend::RunToolkit() {
    wakePending_ = false;
    passFromLoop_ = true;
    Application().ProcessMessages();
}

void TQtBackend::PumpEvents() {
    // Served one level deep: a handler that runs long work of its own from
    // inside a served event waits for the outer pass.
    if (std::exchange(passFromLoop_, false) || pumping_) return;
    pumping_ = true;
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{pumping_};
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TQtBackend::ScheduleTimer(int64_t ms) {
    if (ms < 0) {
        timer_->stop();
    } else {
        timer_->start(static_cast<int>(std::min<int64_t>(ms, 24 * 3600 * 1000)));
    }
}

void TQtBackend::RunUntil(const std::function<bool()>& done) {
    Application().ProcessMessages();
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TQtBackend::RunUntilWithoutInput(const std::function<bool()>& done) {
    // The application's own queue, timers and paints are served from the
    // loop (the waker), not by pumping every event here.
    Wake();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

int TQtBackend::GetSystemMetric(TSystemMetric metric) const {
    switch (metric) {
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXEDGE:
        case SM_CYEDGE: return 2;
    }
    return 0;
}

// ---------------------------------------------------------------- clipboard

void TQtBackend::SetClipboard(const TClipboardData& data) {
    auto* mime = new QMimeData();
    for (const auto& [type, bytes] : data) {
        if (type == "text/plain") {
            mime->setText(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
        } else {
            mime->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
        }
    }
    QGuiApplication::clipboard()->setMimeData(mime);
}

TClipboardData TQtBackend::Clipboard() const {
    TClipboardData data;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return data;
    for (const QString& format : mime->formats()) {
        if (format == "text/plain") {
            data.emplace_back("text/plain", mime->text().toStdString());
        } else {
            const QByteArray bytes = mime->data(format);
            data.emplace_back(format.toStdString(), std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
        }
    }
    return data;
}

// ---------------------------------------------------------------- dialogs

namespace {
// The window a dialog of Qt's own or a modal form of ours is opened over
// gets the keyboard back when it closes: the window system may leave no window of ours
// active then (the offscreen platform does, and so do window managers that
// do not follow a dialog's owner), and every key would go nowhere until a
// click.
class TGivesKeyboardBack : public TKeyboardReturn {
public:
    TGivesKeyboardBack() : owner_(QApplication::activeWindow()) {}
    ~TGivesKeyboardBack() override {
        if (owner_ && owner_->isVisible() && QApplication::activeWindow() != owner_) owner_->activateWindow();
    }
    TGivesKeyboardBack(const TGivesKeyboardBack&) = delete;
    TGivesKeyboardBack& operator=(const TGivesKeyboardBack&) = delete;
    QWidget* Owner() const { return owner_; }

private:
    QPointer<QWidget> owner_;
};
}  // namespace

std::unique_ptr<TKeyboardReturn> TQtBackend::ReturnKeyboardLater() { return std::make_unique<TGivesKeyboardBack>(); }

int TQtBackend::MessageBox(const std::u16string& text, const std::u16string& caption, uint32_t flags) {
    // Unattended runs (the program's own tests) name a file that collects
    // the messages; the box then answers its first button at once, but for
    // a question that can be cancelled: cancelled, nothing is lost.
    if (const char* log = std::getenv("TW_UI_MESSAGE_LOG"); log && *log) {
        std::ofstream(log, std::ios::app) << WideToUtf8(caption) << ": " << WideToUtf8(text) << "\n";
        if ((flags & 0xF) == MB_YESNOCANCEL) return IDCANCEL;
        return (flags & 0xF) == MB_YESNO ? IDYES : IDOK;
    }
    if (QtCommitDepth() > 0 && (flags & 0xF) == MB_OK) {
        QMetaObject::invokeMethod(
            app_.get(), [this, text, caption, flags] { MessageBox(text, caption, flags); }, Qt::QueuedConnection);
        return IDOK;
    }
    const TGivesKeyboardBack keyboard;
    QMessageBox box;
    box.setWindowTitle(ToQString(caption));
    box.setText(ToQString(text));
    // Its text can be selected and copied (an address to open by hand, a
    // path, an error to report).
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    switch (flags & 0xF0) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    }
    switch (flags & 0xF) {
        case MB_OKCANCEL: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case MB_YESNO: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (box.exec()) {
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
    }
    return IDOK;
}

namespace {
// "Pictures|*.png;*.jpg|All|*" becomes "Pictures (*.png *.jpg);;All (*)".
// Qt shows the patterns itself: a description that already names them at
// its end ("Project files (*.ini)") loses that part, or they would show
// twice and Qt would read its own from the wrong parentheses.
QStringList QtFilters(const std::u16string& filter) {
    const QStringList parts = ToQString(filter).split('|');
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        patterns = patterns.simplified();
        QString name = parts[i].trimmed();
        const qsizetype open = name.lastIndexOf('(');
        if (name.endsWith(')') && open > 0 && name.indexOf('*', open) > open) name = name.left(open).trimmed();
        result << name + " (" + patterns + ")";
    }
    return result;
}
}  // namespace

namespace {

// What the typed name is too long for, in words (empty when it fits): a
// name of more bytes than the folder's file system holds in one name, as
// the file will be named: with the default suffix the dialog adds to a name
// that has no dot. Qt's dialog only greys its button out, and counts
// characters, not bytes.
QString NameTooLong(const QString& typed, const QString& folder, const QString& suffix) {
    QString name = typed.section(u'/', -1);
    const bool suffixed = !suffix.isEmpty() && !name.isEmpty() && !name.contains(u'.');
    if (suffixed) name += u'.' + suffix;
    const qsizetype bytes = name.toUtf8().size();
    long most = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (most <= 0) most = 255;
    if (bytes <= most) return {};
    std::u16string text =
        suffixed ? ToolkitText(u"The name, with the extension \".%s\" it is given, is %d bytes long: a file name here holds at most %d bytes.")
                 : ToolkitText(u"The name is %d bytes long: a file name here holds at most %d bytes.");
    if (const size_t at = text.find(u"%s"); suffixed && at != std::u16string::npos) text.replace(at, 2, FromQString(suffix));
    for (long number : {static_cast<long>(bytes), most})
        if (const size_t at = text.find(u"%d"); at != std::u16string::npos) text.replace(at, 2, Utf8ToWide(std::to_string(number)));
    return ToQString(text);
}

// The non-native dialog refuses OK through the caller's question, and says
// why a name it cannot take is refused beneath its controls.
class TQtFileDialog : public QFileDialog {
public:
    TQtFileDialog(QWidget* owner, const QString& caption, const QString& folder) : QFileDialog(owner, caption, folder) {
        setOption(QFileDialog::DontUseNativeDialog);
        notice_ = new QLabel(this);
        notice_->setObjectName("nameNotice");
        notice_->setWordWrap(true);
        notice_->hide();
        if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(notice_, grid->rowCount(), 0, 1, -1);
        if (auto* edit = findChild<QLineEdit*>("fileNameEdit"))
            connect(edit, &QLineEdit::textChanged, this, [this] { SayName(); });
        connect(this, &QFileDialog::directoryEntered, this, [this] { SayName(); });
    }
    std::function<bool()> CanClose;
    void Accept() { accept(); }
    QString Notice() const { return notice_->isHidden() ? QString() : notice_->text(); }
    bool AcceptEnabled() const {
        auto* box = findChild<QDialogButtonBox*>("buttonBox");
        QPushButton* ok = box ? box->button(acceptMode() == AcceptSave ? QDialogButtonBox::Save : QDialogButtonBox::Open) : nullptr;
        return ok && ok->isEnabled();
    }

protected:
    void accept() override {
        if (SayName()) return;
        if (CanClose && !CanClose()) return;
        QFileDialog::accept();
    }

private:
    // Says (and refuses) a typed name too long to be a file's; true then.
    bool SayName() {
        auto* edit = findChild<QLineEdit*>("fileNameEdit");
        const QString said = acceptMode() == AcceptSave && edit ? NameTooLong(edit->text(), directory().absolutePath(), defaultSuffix()) : QString();
        notice_->setText(said);
        notice_->setVisible(!said.isEmpty());
        if (said.isEmpty()) return false;
        if (auto* box = findChild<QDialogButtonBox*>("buttonBox"))
            if (QPushButton* ok = box->button(QDialogButtonBox::Save)) ok->setEnabled(false);
        return true;
    }
    QLabel* notice_;
};

// The dialog as the caller's panel and a test script see it.
class TQtFileDialogLive : public TFileDialogLive {
public:
    TQtFileDialogLive(TQtFileDialog& dialog, TFileDialogRequest& request, const QStringList& filters)
        : dialog_(dialog), request_(request), filters_(filters) {}
    std::u16string CurrentFile() const override { return current_; }
    void SetCurrentFile(const std::u16string& path) override {
        // What a click on the file in the list does: the folder follows,
        // the name box takes the name and the dialog says the current
        // file changed.
        const QFileInfo info(ToQString(path));
        if (info.absolutePath() != dialog_.directory().absolutePath()) dialog_.setDirectory(info.absolutePath());
        dialog_.selectFile(info.absoluteFilePath());
        // (A shown dialog leaves the name box to the user: the name is typed
        // into it, which also selects the file in the list.)
        if (auto* edit = dialog_.findChild<QLineEdit*>("fileNameEdit")) edit->setText(info.fileName());
        if (current_ != path) SetCurrent(ToQString(path));
    }
    std::u16string Folder() const override { return FromQString(dialog_.directory().absolutePath()); }
    std::u16string TypedText() const override {
        auto* edit = dialog_.findChild<QLineEdit*>("fileNameEdit");
        return edit ? FromQString(edit->text()) : std::u16string();
    }
    int FilterIndex() const override { return static_cast<int>(filters_.indexOf(dialog_.selectedNameFilter())) + 1; }
    std::vector<std::u16string> FilterNames() const override {
        std::vector<std::u16string> names;
        for (const QString& name : dialog_.nameFilters()) names.push_back(FromQString(name));
        return names;
    }
    std::u16string LookInText() const override {
        // As the box paints it: elided in the middle to its room.
        auto* box = dialog_.findChild<QComboBox*>("lookInCombo");
        if (!box) return {};
        QStyleOptionComboBox option;
        option.initFrom(box);
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const int room = field.width() - box->iconSize().width() - 4;
        return FromQString(box->fontMetrics().elidedText(box->currentText(), Qt::ElideMiddle, room));
    }
    std::vector<std::u16string> LookInFolders() const override {
        // What the box offers as the user opens it (its items hold their
        // folders as addresses), then closes it.
        std::vector<std::u16string> folders;
        auto* box = dialog_.findChild<QComboBox*>("lookInCombo");
        if (!box) return folders;
        box->showPopup();
        QCoreApplication::processEvents();
        for (int i = 0; i < box->count(); ++i) {
            const QUrl url = box->itemData(i, Qt::UserRole + 1).toUrl();
            if (url.isLocalFile() && !url.toLocalFile().isEmpty()) folders.push_back(FromQString(url.toLocalFile()));
        }
        box->hidePopup();
        QCoreApplication::processEvents();
        return folders;
    }
    void Accept() override {
        // OK confirms the file under the cursor: a selection the list kept
        // from before a change of folder must not win over it.
        if (!current_.empty() && dialog_.fileMode() != QFileDialog::ExistingFiles) {
            for (const char* name : {"listView", "treeView"})
                if (auto* view = dialog_.findChild<QAbstractItemView*>(name)) view->clearSelection();
            if (auto* edit = dialog_.findChild<QLineEdit*>("fileNameEdit"))
                edit->setText(QFileInfo(ToQString(current_)).fileName());
        }
        dialog_.Accept();
    }
    void Cancel() override { dialog_.reject(); }
    std::u16string Notice() const override { return FromQString(dialog_.Notice()); }
    bool AcceptEnabled() const override { return dialog_.AcceptEnabled(); }
    bool Grab(TBitmap& picture) override {
        Application().PaintWindows();
        QCoreApplication::processEvents();
        const QImage image = dialog_.grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) return false;
        picture = TBitmap();
        picture.SetPixelFormat(TPixelFormat::pf32bit);
        picture.SetSize(image.width(), image.height());
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(picture.ScanLine(y), image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
        return true;
    }
    void SetCurrent(const QString& path) {
        current_ = FromQString(path);
        if (request_.OnCurrentChanged) request_.OnCurrentChanged(*this);
    }
    TFileDialogRequest& Request() { return request_; }

private:
    TQtFileDialog& dialog_;
    TFileDialogRequest& request_;
    QStringList filters_;
    std::u16string current_;
};

}  // namespace

bool TQtBackend::FileDialog(TFileDialogRequest& request) {
    const TGivesKeyboardBack keyboard;
    TQtFileDialog dialog(keyboard.Owner(), ToQString(request.Title), ToQString(request.InitialDir));
    // The non-native dialog (TQtFileDialog): the same on every desktop,
    // and it can host a preview panel.
    dialog.setAcceptMode(request.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.Save ? QFileDialog::AnyFile
                                    : request.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    const QStringList filters = QtFilters(request.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
            dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    }
    if (!request.FileName.empty()) dialog.selectFile(ToQString(request.FileName));
    if (!request.DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(request.DefaultExt));
    TQtFileDialogLive live(dialog, request, filters);
    if (request.OnCanClose) {
        dialog.CanClose = [&dialog, &request] {
            std::vector<std::u16string> files;
            for (const QString& file : dialog.selectedFiles()) files.push_back(FromQString(file));
            return request.OnCanClose(files);
        };
    }
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog, [&live](const QString& path) {
        if (!QFileInfo(path).isDir()) live.SetCurrent(path);
    });
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&live](const QString&) {
        if (live.Request().OnFolderChanged) live.Request().OnFolderChanged(live);
    });
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&live](const QString&) {
        if (live.Request().OnTypeChanged) live.Request().OnTypeChanged(live);
    });
    // The caller's panel goes into the dialog's grid, right of the
    // standard controls, for as long as the dialog runs.
    QPointer<QWidget> panel;
    Qt::WindowFlags panelFlags;
    if (request.Extension) {
        request.Extension->Handle();
        if (auto* window = static_cast<TQtWindow*>(request.Extension->NativeWindow())) {
            panel = window->Outer();
            panelFlags = panel->windowFlags();
            panel->setParent(&dialog, Qt::Widget);
            panel->setMinimumSize(request.Extension->Width(), request.Extension->Height());
            if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
                // The panel comes beside the standard controls, which keep
                // the room they take alone: squeezed, the "Look in" box
                // showed no folder.
                const QSize standard = dialog.sizeHint().expandedTo(dialog.size());
                grid->addWidget(panel, 0, grid->columnCount(), grid->rowCount(), 1);
                dialog.resize(standard.width() + grid->horizontalSpacing() + panel->minimumWidth(),
                              std::max(standard.height(), dialog.sizeHint().height()));
            }
            request.Extension->SetVisible(true);
            panel->show();
        }
    }
    QTimer::singleShot(0, &dialog, [&dialog, &live, &request] {
        if (request.OnShow) request.OnShow(live);
        if (const TFileDialogScript script = FileDialogScript()) {
            script(live);
        } else if (!dialog.selectedFiles().isEmpty() && QFileInfo(dialog.selectedFiles().front()).isFile()) {
            live.SetCurrent(dialog.selectedFiles().front());
        }
    });
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (request.OnClose) request.OnClose();
    if (panel) {
        request.Extension->SetVisible(false);
        if (dialog.layout()) dialog.layout()->removeWidget(panel);
        panel->hide();
        panel->setParent(nullptr, panelFlags);
    }
    if (!accepted) return false;
    request.Files.clear();
    for (const QString& file : dialog.selectedFiles()) request.Files.push_back(FromQString(file));
    request.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return !request.Files.empty();
}

namespace {
QColor QtColor(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }
uint32_t ToolkitColor(const QColor& color) {
    return static_cast<uint32_t>(color.red() | color.green() << 8 | color.blue() << 16);
}
}  // namespace

bool TQtBackend::ColorDialog(uint32_t& color, std::vector<uint32_t>& customColors) {
    // Qt keeps the custom colours of every colour dialog of the process:
    // the caller's go in before, and what the user made of them comes back
    // whether or not the dialog is confirmed.
    const int count = QColorDialog::customCount();
    for (int i = 0; i < count && i < static_cast<int>(customColors.size()); ++i)
        QColorDialog::setCustomColor(i, QtColor(customColors[static_cast<size_t>(i)]));
    const TGivesKeyboardBack keyboard;
    const QColor chosen = QColorDialog::getColor(QtColor(color), keyboard.Owner());
    customColors.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) customColors[static_cast<size_t>(i)] = ToolkitColor(QColorDialog::customColor(i));
    if (!chosen.isValid()) return false;
    color = ToolkitColor(chosen);
    return true;
}

bool TQtBackend::FontDialog(TCanvasFont& font) {
    QFont initial(QString::fromStdString(font.Name));
    initial.setPixelSize(std::max(1, std::abs(font.Height)));
    initial.setBold(font.Bold);
    initial.setItalic(font.Italic);
    initial.setUnderline(font.Underline);
    initial.setStrikeOut(font.StrikeOut);
    bool ok = false;
    const TGivesKeyboardBack keyboard;
    const QFont chosen = QFontDialog::getFont(&ok, initial, keyboard.Owner());
    if (!ok) return false;
    const uint32_t color = font.Color;
    font = ToolkitFont(chosen);
    font.Color = color;
    return true;
}

TCanvasFont ToolkitFont(const QFont& qtFont) {
    TCanvasFont font;
    font.Name = qtFont.family().toStdString();
    if (qtFont.pixelSize() > 0) font.Height = -qtFont.pixelSize();
    else font.SetSize(static_cast<int32_t>(qtFont.pointSizeF() + 0.5));
    font.Bold = qtFont.bold();
    font.Italic = qtFont.italic();
    font.Underline = qtFont.underline();
    font.StrikeOut = qtFont.strikeOut();
    return font;
}

void PaintWithCanvas(QPainter& painter, const QRect& rect, const std::function<void(TBitmap&)>& paint) {
    if (rect.isEmpty()) return;
    const int scale = std::max(1, static_cast<int>(std::ceil(painter.device()->devicePixelRatioF() - 0.01)));
    TBitmap bitmap;
    bitmap.SetPixelFormat(TPixelFormat::pf32bit);
    bitmap.SetSize(rect.width() * scale, rect.height() * scale);
    bitmap.SetDevicePixelRatio(scale);
    paint(bitmap);
    // Our canvas leaves the fourth byte clear: Qt's 32-bit RGB wants it set.
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* from = reinterpret_cast<const uint32_t*>(bitmap.ScanLine(y));
        auto* to = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) to[x] = from[x] | 0xFF000000u;
    }
    image.setDevicePixelRatio(scale);
    painter.drawImage(rect.topLeft(), image);
}

bool TQtBackend::OpenURL(const std::string& url, std::function<void(bool opened)> lateAnswer) {
    // Qt's own opener reports only that xdg-open started; the desktop's
    // answer is what the user needs to hear about.
    const QUrl address = QUrl::fromUserInput(QString::fromStdString(url));
    if (!address.isValid()) return false;
    return OpenWithDesktop(address.toString(QUrl::FullyEncoded).toStdString(), 2000, std::move(lateAnswer));
}


bool TQtBackend::SetDialogLanguage(const std::string& locale) {
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
    }
    if (locale.empty()) return true;
    // Debian keeps Qt's catalogues (qt6-translations-l10n) where Qt's
    // library information says; "qtbase_de" also serves "de_AT".
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QString::fromStdString(locale)), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    translator_ = std::move(translator);
    return true;
}

// ---------------------------------------------------------------- screen

TRect ToRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

TRect TQtBackend::ScreenRect() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToRect(screen->geometry()) : TUIBackend::ScreenRect();
}

TRect TQtBackend::WorkArea() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToRect(screen->availableGeometry()) : TUIBackend::WorkArea();
}

double TQtBackend::DevicePixelRatio() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

bool TQtBackend::ApplicationActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

// ---------------------------------------------------------------- pop-up menus

void TQtBackend::PopupMenu(TMenu& menu, int x, int y) {
    TQtMenu popup(QApplication::activeWindow());
    TQtMenuBuilder builder(menu, &popup);
    builder.Update();
    QAction* chosen = popup.exec(QPoint(x, y));
    menu.ItemSelected(nullptr);
    // The chosen item runs once the menu is gone, as a posted command would.
    if (TMenuItem* item = chosen ? builder.ItemOf(chosen) : nullptr) item->Click();
}
