#pragma once
// A ballooning engine that plays a script, for the tests of the ballooning child and its host:
// the test child runs it in place of the real engine, and the tests run the same script on the
// thread pool to compare. The script is the worker's pdf_path, "script:" then tokens joined by ';':
//   n=K             K readings, each a provisional find then its detection
//   correction      one plausibility correction after the readings
//   fil             the provisional finds come from another thread
//   sans_avancement the progress reporter is never started
//   reglages        one more reading whose text is the settings redirection in force ("" for none)
//   image           one more reading whose text describes the image ("rows x cols x channels
//                   depth sum")
//   enorme          one more reading whose text no frame of the channel can carry
//   leve            the run throws after the readings, without `finished`
//   fini_puis_leve  the run throws right after `finished`
// In the child process only (the pool run skips them):
//   pause=MS        MS milliseconds of reported progress before `finished`
//   sortie          the process ends right after `finished`
//   bloque          the run hangs before the readings
//   sourd           the process ignores termination (with bloque: only a kill ends it)
//   ferme_entree    the child stops reading its channel (its host's sends fail), says so by one
//                   provisional find, then hangs
//   pourri          a frame that decodes to nothing goes out before the readings
//   rompu           a frame length beyond the cap goes out before the readings
#include "controllers/auto_balloon_worker.h"
#include "controllers/bullage_enfant.h"

#include <QString>

#include <memory>

namespace testsupport {

// The built test child, and the built real child.
QString bullage_test_child();
QString virelo_bullage();

class MoteurScripte : public controllers::AutoBalloonWorker {
public:
    MoteurScripte(cv::Mat image, std::vector<models::RoiPixels> zones, std::optional<QString> pdf_path, int page_index,
                  bool enfant = false);
    void run() override;

    // The reading number `i` of every script, as the detection and as the final item.
    static core::FoundDetection detection(int i);
    static core::DetectionItem item(int i);

private:
    const bool _enfant;
};

// A worker for `script` (the tokens, without "script:") on `image` (a small grey page if empty).
std::shared_ptr<MoteurScripte> worker_scripte(const QString& script, cv::Mat image = {});

// The test child's engine: the scripted one, and a warm-up that always fails (which the child
// must ignore without a word).
controllers::bullage_enfant::Moteur moteur_scripte();

}  // namespace testsupport
