#pragma once

#include <QString>

// The program's title: the title of its message boxes.
QString titulo_programa();

// The modal warning box " A T E N Ç Ã O    ! ! !": warning icon, one OK button, modal for every
// window of the program; returns when the user presses OK.
void mensagem_atencao(const QString& mensagem);

// The warning box with a question: its title and icon, and the buttons "Sim" and "Não"; true
// for "Sim". Closing the box answers "Não".
bool pergunta_atencao(const QString& mensagem);

// The standard error box of an action that failed: program title, error icon, one OK button;
// where it happened, when known, as the box's detailed text.
void mostrar_erro(const QString& mensagem, const QString& local = {});
// The same text that mostrar_erro shows: a full stop is added when the last character sorts
// after it, as letters and digits do.
QString texto_erro(const QString& mensagem);

// A plain message box: program title, no icon, one OK button.
void mostrar_mensagem(const QString& mensagem);

// Qt's own texts (the error box's details button, file dialogs, standard buttons) in Brazilian
// Portuguese like every text of the program, whatever the user's LANG: the translations of the
// Qt installation, loaded into the application. Returns the warning to show when they are not
// there (the texts then stay in English); empty when they loaded.
QString instalar_traducoes();

// The window fonts were drawn with "MS Sans Serif" and "Segoe UI"; where those are missing the
// nearest installed faces stand in at the same point size.
void instalar_substitutos_de_fonte();
