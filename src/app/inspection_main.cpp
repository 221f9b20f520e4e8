// inspection: the command-line driver over the controller layer. It parses the command line,
// runs one command and prints its results; a bad argument or an unreadable file ends with one
// line on stderr and a non-zero status.
#include "commands.h"
#include "core/drawing/pdf_loader.h"
#include "core/errors.h"

#include <QApplication>
#include <QFile>

#include <algorithm>
#include <exception>
#include <iterator>

#include <unistd.h>

namespace {

// The help below gives the work resolution in words.
static_assert(core::pdf_loader::PDF_RENDER_DPI == 200.0, "the help texts say 200 dpi");

// Texts that several argument tables share, so that a page or a mode is explained in the same
// words under each command. They are UTF-8 literals, decoded with fromUtf8 only when the help is
// printed.
constexpr const char* PLAN = "le plan: un PDF, ou une image (PNG, JPEG, TIFF...)";
constexpr const char* PAGE = "la page du plan, comptee a partir de 1 (1 par defaut)";
// The four words match those mode_de_bullage accepts; a mode added there has to be added here and
// in the usage lines by hand. Each '\n' is a break chosen by hand, since colonnes does not wrap
// long lines.
constexpr const char* MODE =
    "auto (par defaut): le moteur choisit d'apres le plan et les zones;\n"
    "vector: le texte propre de la page PDF; page: l'OCR de toute la page;\n"
    "zones: l'OCR des zones seules";

// What each command takes, in the order its usage line gives it.
constexpr app::Argument ARGS_INFO[] = {{"DRAWING", PLAN}};
// The command table holds a span over this array, not a copy, so the array must live as long as
// the program. The words "pixels de travail" in the --roi text also make the command's help end
// with their definition; a '\n' put inside them would lose it.
constexpr app::Argument ARGS_READ[] = {
    {"DRAWING", PLAN},
    {"--page N", PAGE},
    {"--roi X,Y,W,H",
     "le rectangle de la bulle en pixels de travail: X,Y son coin haut gauche,\n"
     "W,H sa largeur et sa hauteur (des reels sont admis)"},
    {"--json", "la bulle en une ligne JSON"},
};
// Page numbers are counted from 1 for the user, while pages_choisies gives indices from 0: "1,3"
// becomes 0 and 2.
constexpr app::Argument ARGS_NEW[] = {
    {"DRAWING", PLAN},
    {"--pages 1,2", "les pages retenues, comptees a partir de 1 (la premiere par defaut)"},
    {"--save PROJECT", "le fichier du projet a ecrire"},
    {"--force", "remplace le projet qui se trouve deja a ce chemin"},
};
constexpr app::Argument ARGS_SHOW[] = {
    {"PROJECT", "un fichier de projet"},
    {"--json", "le projet en une ligne JSON"},
};
// The "--" entry matters to main as well: it stops looking for --help there, so a text to parse
// may itself be "--help".
constexpr app::Argument ARGS_PARSE[] = {
    {"--general CLASSE", "la tolerance generale ISO 2768: f, m, c ou v (mK, \"ISO 2768-m\"... admis)"},
    {"--unites mm|in", "le systeme d'unites du plan (mm par defaut)"},
    {"--json", "une ligne JSON par texte"},
    {"--", "ce qui suit est texte, meme commencant par --"},
    {"TEXTE...", "les textes de cote (\"Ø12 H7\", \"25±0.1\", \"-0.05 +0.1\"...)"},
};
constexpr app::Argument ARGS_DETECT[] = {
    {"DRAWING", PLAN},
    {"--page N", PAGE},
    {"--mode auto|vector|page|zones", MODE},
    {"--zone X,Y,W,H", "une zone de travail en pixels de travail entiers, comme --roi; repetable"},
    {"--json", "une ligne JSON par cote trouvee (text, x, y, w, h, confidence, angle)"},
};
constexpr app::Argument ARGS_BALLOON[] = {
    {"DRAWING", PLAN},
    {"--pages 1,2", "les pages a buller, comptees a partir de 1 (la premiere par defaut)"},
    {"--mode auto|vector|page|zones", MODE},
    {"--zone X,Y,W,H", "une zone de travail de chaque page, en pixels de travail entiers; repetable"},
    {"--save PROJECT", "le fichier du projet a ecrire"},
    {"--force", "remplace le projet qui se trouve deja a ce chemin"},
};

constexpr app::Argument ARGS_EXPORT[] = {
    {"PROJECT", "un fichier de projet"},
    {"--format FORMAT",
     "pdf, docx (rapports), plan-png, plan-pdf (la page active annotee),\n"
     "as9102-pdf, as9102-docx (formulaires), fai-xlsx (classeur FAI), csv, xlsx,\n"
     "data-docx (tableaux), composed-pdf, composed-docx (rapport compose)"},
    {"--out PATH", "le fichier a ecrire"},
    {"--pages 1,2", "les pages exportees, comptees a partir de 1 (toutes par defaut)"},
    {"--lang fr|en", "la langue du document (fr par defaut)"},
};

// One line per command: its name, its arguments, what it does, their help, the function that runs it.
constexpr app::Commande COMMANDES[] = {
    {"info", "DRAWING", "pages du plan: tailles en points et en pixels de travail, texte vectoriel", ARGS_INFO,
     app::cmd_info},
    {"read", "DRAWING [--page N] --roi X,Y,W,H [--json]", "lit la cote d'un rectangle comme une bulle dessinee",
     ARGS_READ, app::cmd_read},
    {"new", "DRAWING [--pages 1,2] --save PROJECT [--force]", "nouveau projet sur le plan, enregistre", ARGS_NEW,
     app::cmd_new},
    {"show", "PROJECT [--json]", "pages, bulles et tolerance generale d'un projet", ARGS_SHOW, app::cmd_show},
    {"parse", "[--general CLASSE] [--unites mm|in] [--json] [--] TEXTE...",
     "ce que le systeme fait de chaque texte de cote", ARGS_PARSE, app::cmd_parse},
    {"detect", "DRAWING [--page N] [--mode auto|vector|page|zones] [--zone X,Y,W,H]... [--json]",
     "les cotes que le bullage automatique trouve sur une page", ARGS_DETECT, app::cmd_detect},
    {"balloon", "DRAWING [--pages 1,2] [--mode auto|vector|page|zones] [--zone X,Y,W,H]... --save PROJECT [--force]",
     "bulle automatiquement les pages d'un nouveau projet et l'enregistre", ARGS_BALLOON, app::cmd_balloon},
    {"export", "PROJECT --format FORMAT --out PATH [--pages 1,2] [--lang fr|en]",
     "ecrit un document du projet (rapport, plan, formulaires AS9102, tableaux)", ARGS_EXPORT, app::cmd_export},
};

// The 0,36 pt comes from 72 points per inch over 200 pixels per inch; a page 720 pt wide is thus
// 2000 work pixels wide. The figures are written out in the text, so they must change along with
// PDF_RENDER_DPI.
constexpr const char* PIXELS_DE_TRAVAIL =
    "Pixels de travail: ceux de la page d'un PDF rendue a 200 dpi (1 px = 0,36 pt), ceux de l'image\n"
    "pour une image; origine en haut a gauche, y vers le bas. `inspection info` donne la taille de\n"
    "chaque page en pixels de travail.\n";

// Two columns: each `gauche` padded to the widest, its text after it; a '\n' in a text goes on
// in the same column.
template <typename Lignes>
void colonnes(QTextStream& out, const Lignes& lignes) {
    // Widths are counted on the decoded text, not on its bytes, or an accented letter would count
    // twice and shift the column.
    qsizetype largeur = 0;
    for (const auto& [gauche, texte] : lignes) largeur = std::max(largeur, QString::fromUtf8(gauche).size());
    for (const auto& [gauche, texte] : lignes) {
        const QStringList suite = QString::fromUtf8(texte).split('\n');
        // Two spaces of indent, the padded left part and two more of gap: with "--roi X,Y,W,H" (13
        // characters) as the widest, the texts start after 17 characters.
        out << "  " << QString::fromUtf8(gauche).leftJustified(largeur + 2) << suite.first() << "\n";
        // The indent is largeur + 4 to match the first line's 2 + (largeur + 2); change one and
        // the other must follow.
        for (qsizetype i = 1; i < suite.size(); ++i) out << QString(largeur + 4, ' ') << suite[i] << "\n";
    }
}

void aide(QTextStream& out) {
    out << "usage: inspection COMMANDE [ARGUMENTS]\n"
           "       inspection COMMANDE --help\n"
           "       inspection --help\n\n"
           "commandes:\n";
    std::vector<std::pair<const char*, const char*>> lignes;
    for (const app::Commande& c : COMMANDES) lignes.emplace_back(c.nom, c.resume);
    colonnes(out, lignes);
    out << "\n`inspection COMMANDE --help` donne les arguments et options d'une commande.\n" << PIXELS_DE_TRAVAIL;
}

void aide(QTextStream& out, const app::Commande& c) {
    out << "usage: inspection " << c.nom << " " << c.usage << "\n" << c.resume << "\n\n";
    std::vector<std::pair<const char*, const char*>> lignes;
    // The summary is searched as well as the arguments: `info` speaks of work pixels in its
    // summary alone.
    bool pixels = QString::fromUtf8(c.resume).contains(QLatin1String("pixels de travail"));
    for (const app::Argument& a : c.arguments) {
        lignes.emplace_back(a.forme, a.aide);
        pixels = pixels || QString::fromUtf8(a.aide).contains(QLatin1String("pixels de travail"));
    }
    colonnes(out, lignes);
    if (pixels) out << "\n" << PIXELS_DE_TRAVAIL;
}

// Matches the whole argument exactly. It serves both for the first word of the command line and
// for the arguments of a command.
bool demande_d_aide(const QString& a) {
    return a == QLatin1String("--help") || a == QLatin1String("-h");
}

// Qt's own warnings (platform set-up, image plugins) would come between the driver's lines and
// its one-line error: only the system's own categories speak from warning level, Qt from critical.
void messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The category may be null, and a QByteArray made from it would be empty; "default" matches
    // none of the prefixes below, so such a message is treated as Qt's.
    const QByteArray categorie = context.category ? context.category : "default";
    bool notre = false;
    // The dot belongs to the prefix: "core.x" is the system's own, a category such as "corelib" is
    // not.
    for (const char* prefixe : {"core.", "controllers.", "views.", "models.", "app."})
        notre = notre || categorie.startsWith(prefixe);
    // Debug and info messages are dropped whatever their category, the system's own included.
    if (type == QtCriticalMsg || type == QtFatalMsg || (notre && type == QtWarningMsg)) {
        // The newline is joined to the text before writing, so that the line goes out in a single
        // write rather than in two pieces.
        const QByteArray ligne = qFormatLogMessage(type, context, message).toLocal8Bit() + '\n';
        // Past a StderrMuet: the system's own lines are never among what it silences.
        [[maybe_unused]] const auto ecrit = ::write(app::stderr_du_pilote(), ligne.constData(), size_t(ligne.size()));
    }
}

// An exception's text may hold several lines; joining them with spaces keeps the error report to
// one line.
QString une_ligne(QString message) {
    message.replace('\n', ' ');
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    // The driver never shows a window, whatever the environment holds.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application is built, as the warnings Qt gives during its own set-up
    // must go through the filter too.
    qInstallMessageHandler(messages);
    QApplication application(argc, argv);
    QTextStream out(stdout);
    // The driver's own stderr, which StderrMuet never silences.
    QFile fichier_err;
    // There is no stream to report on yet if this fails, so the status alone tells it.
    if (!fichier_err.open(app::stderr_du_pilote(), QIODevice::WriteOnly | QIODevice::Unbuffered)) return 1;
    QTextStream err(&fichier_err);
    // Taken from the application rather than from argv, so the options Qt handles itself are
    // already removed; mid(1) drops the program's name.
    QStringList args = QCoreApplication::arguments().mid(1);
    try {
        if (args.isEmpty()) throw app::UsageError("commande manquante (voir inspection --help)");
        const QString nom = args.takeFirst();
        if (demande_d_aide(nom)) {
            // Help for one command is asked after its name: `inspection --help read` is refused
            // here with status 2, `inspection read --help` is answered below.
            if (!args.isEmpty()) throw app::UsageError(QStringLiteral("argument inattendu: ") + args.first());
            aide(out);
            return 0;
        }
        const auto it = std::find_if(std::begin(COMMANDES), std::end(COMMANDES),
                                     [&](const app::Commande& c) { return nom == QLatin1String(c.nom); });
        if (it == std::end(COMMANDES)) {
            // An option placed before the command's name lands here, and is reported as an option
            // rather than as a misspelt command.
            if (nom.startsWith('-')) throw app::UsageError(QStringLiteral("option inconnue: ") + nom);
            throw app::UsageError(QStringLiteral("commande inconnue: %1 (voir inspection --help)").arg(nom));
        }
        // After "--" every argument is a text of the command, "--help" too.
        if (std::any_of(args.cbegin(), std::find(args.cbegin(), args.cend(), QStringLiteral("--")), demande_d_aide)) {
            // Help wins over the other arguments and comes before any check of them: `read --help`
            // needs no drawing. `parse -- --help` does not come here, since the search ends at
            // "--".
            aide(out, *it);
            return 0;
        }
        // The context refers to the two streams and to the table's entry without owning them; all
        // outlive the call. The command's return value becomes the exit status.
        app::Contexte ctx{args, out, err, &*it};
        return it->executer(ctx);
    } catch (const app::UsageError& e) {
        // This handler must stay ahead of the general one: UsageError is a std::exception too and
        // would otherwise end with status 1. Results already printed are flushed first, so that
        // they appear before the error line on a shared terminal.
        out.flush();
        err << "inspection: " << une_ligne(QString::fromStdString(e.what())) << "\n";
        return 2;
    } catch (const std::exception& e) {
        out.flush();
        // The message comes from core::describe instead of what(), then goes through the same
        // joining of lines as a usage error.
        err << "inspection: " << une_ligne(core::describe(e)) << "\n";
        return 1;
    }
}
