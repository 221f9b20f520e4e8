#pragma once
// Small pieces shared by the OOXML packages the exports write.
#include <QByteArray>
#include <QString>

namespace core::ooxml {

// `texte` without the characters XML 1.0 cannot carry (control characters other than tab,
// line feed and carriage return, lone surrogates, U+FFFE and U+FFFF).
QString texte_xml(const QString& texte);

// docProps/core.xml: title, author (the application's name when empty), language and creation time.
QByteArray proprietes_coeur(const QString& titre, const QString& auteur = {}, const QString& langue = {});

}  // namespace core::ooxml
