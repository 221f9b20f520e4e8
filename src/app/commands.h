#pragma once
// The commands of the `inspection` driver. Each lives in a cmd_<name>.cpp and is listed once, with
// its help, in the command table of inspection_main.cpp; the helpers they share are in
// commands.cpp (and commands_plan.cpp for those that open the drawing). Each cmd_<name>.cpp is
// built as a module of its own that the driver loads when one of its commands runs: a command
// loads only the libraries it uses.
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>
#include <QTimer>

#include "models/roi.h"

class QJsonValue;

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <vector>

namespace models {
class InspectionProject;
}

namespace controllers {
class AutoBalloonBackend;
}

namespace app {

struct Contexte;

// One argument or option of a command, as `inspection COMMAND --help` lists it.
struct Argument {
    const char* forme;  // "--page N"
    const char* aide;   // what it means; a '\n' starts a new line of the same column
};

struct Commande {
    const char* nom;
    const char* usage;   // its arguments, as its usage line shows them
    const char* resume;  // one line for --help
    std::span<const Argument> arguments;
    int (*executer)(Contexte&);
};

// A bad invocation (missing or extra argument, unknown option): the driver prints the message
// and exits with status 2. Other errors exit with status 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    explicit UsageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// What a command runs with: its own arguments (those after its name), the output streams and
// its line of the command table.
struct Contexte {
    QStringList args;
    QTextStream& out;
    QTextStream& err;
    const Commande* commande = nullptr;

    // "usage: inspection NAME USAGE", to throw when the arguments do not fit the usage.
    UsageError usage() const;
};

// While it lives, whatever the process writes straight to stderr is dropped: image libraries
// (libpng) print their own errors there, and the driver reports one line of its own instead.
// The driver's own messages and the system's log lines still get through (stderr_du_pilote).
class StderrMuet {
public:
    StderrMuet();
    ~StderrMuet();
    StderrMuet(const StderrMuet&) = delete;
    StderrMuet& operator=(const StderrMuet&) = delete;
};

// The process's stderr as it was at start-up, which StderrMuet leaves open.
int stderr_du_pilote();

// A status line on stderr while work that can take more than a second runs, rewritten in place
// and cleared before the results. Only on a terminal, so that a redirected stderr keeps clean
// lines, and never beside --json output.
class Progres {
public:
    Progres(QTextStream& err, bool en_json);
    ~Progres();
    Progres(const Progres&) = delete;
    Progres& operator=(const Progres&) = delete;

    // Shows `ligne` now, in place of the previous one.
    void afficher(const QString& ligne);
    // Shows `etape` now and, while the event loop runs, again with the seconds spent on it.
    void attendre(const QString& etape);
    // Shows what `source` gives now and then at every tick of the event loop's timer.
    void suivre(std::function<QString()> source);
    // Stops the updates and clears the line.
    void effacer();

private:
    QTextStream& err_;
    bool actif_;
    int largeur_ = 0;
    QTimer minuterie_;
    QElapsedTimer depuis_;
};

// The general tolerance of a project in words ("ISO 2768-m", "aucune"...).
QString tolerance_generale(const models::InspectionProject& p);

// The positional arguments of a command that takes no option; raises UsageError for an option
// (an argument starting with '-') or when their number is not `attendus`.
QStringList positionnels(const Contexte& ctx, qsizetype attendus);

// The number of pages of a drawing (1 for an image). A missing or unreadable file raises the
// loader's own error, so that it is never reported as a page out of range.
int nombre_de_pages(const QString& path);
// The page indices (from 0) of a --pages list of page numbers counted from 1 ("1,3"); raises
// UsageError for anything else, a page given twice included.
std::vector<int> pages_choisies(const QString& texte);
// A value of a bubble or of a parsed text as the commands print it: shortest form, "-" when absent;
// and as JSON, null when absent.
QString nombre(const std::optional<double>& v);
QJsonValue json(const std::optional<double>& v);
QJsonValue json(const std::optional<QString>& v);
// A size or a coordinate with two decimals at most, trailing zeros dropped ("12.5", "2339"), and
// "0" for a value that rounds to minus zero.
QString deux_decimales(double v);

// Raises "page hors limites: N (le plan en a M)" for the first page number (counted from 1, as the
// user gives them) that the drawing lacks.
void verifier_pages(const QString& path, const std::vector<int>& numeros);
// The same for page indices (from 0), as pages_choisies gives them.
void verifier_pages_choisies(const QString& path, const std::vector<int>& pages);

// Refuses, before any work, a project path that is the drawing itself (UsageError: the save would
// destroy the drawing), or that holds a file already unless `remplacer` (a project there holds work
// of its own). A folder is left to the save, which reports it.
void verifier_projet_a_ecrire(const QString& plan, const QString& projet, bool remplacer);

// The reading mode of the ballooning commands (--mode): the engine's choice, the page's own
// text, a raster reading of the whole page, a raster reading of the zones alone.
enum class ModeBullage { Auto, Vector, Page, Zones };
// Raises UsageError for anything but auto, vector, page or zones.
ModeBullage mode_de_bullage(const QString& texte);
// Raises UsageError when the zones do not suit the mode (zones needs one, page takes none).
void verifier_mode(ModeBullage mode, const std::vector<models::RoiPixels>& zones);
// A work zone X,Y,W,H in whole work pixels (--zone); raises UsageError otherwise.
models::RoiPixels zone_de(const QString& texte);
// Raises for the first zone that holds no pixel of a page of that size: it would read nothing and
// look like a page without dimensions.
void verifier_zones(const std::vector<models::RoiPixels>& zones, int largeur, int hauteur);
// The real readers with every page taken as a raster page, whatever its text (modes page, zones).
std::shared_ptr<controllers::AutoBalloonBackend> lecture_raster();
// The readers a mode puts in place of the engine's: the raster ones (page, zones), the real ones
// held to the page's own text (vector), none (auto: the engine chooses).
std::shared_ptr<controllers::AutoBalloonBackend> lecteurs_du_mode(ModeBullage mode);

int cmd_info(Contexte& ctx);
int cmd_parse(Contexte& ctx);
int cmd_read(Contexte& ctx);
int cmd_new(Contexte& ctx);
int cmd_show(Contexte& ctx);
int cmd_detect(Contexte& ctx);
int cmd_export(Contexte& ctx);
int cmd_balloon(Contexte& ctx);

}  // namespace app
