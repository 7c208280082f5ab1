<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CommandWords</name>
    <message>
        <source>the command is empty</source>
        <translation>der Befehl ist leer</translation>
    </message>
</context>
<context>
    <name>DesktopNotifier</name>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Open mail program</source>
        <translation>Mailprogramm öffnen</translation>
    </message>
</context>
<context>
    <name>FAEdit</name>
    <message>
        <source>Account Information</source>
        <translation>Kontoinformationen</translation>
    </message>
    <message>
        <source>With no security the password travels unencrypted: anyone on the way can read it.</source>
        <translation>Ohne Sicherheit wird das Passwort unverschlüsselt übertragen: Jeder auf dem Weg kann es lesen.</translation>
    </message>
    <message>
        <source>color: #a00000</source>
        <translation>color: #a00000</translation>
    </message>
    <message>
        <source>lineedit-password-character: 42</source>
        <translation>lineedit-password-character: 42</translation>
    </message>
    <message>
        <source>Use pipelining when the server offers it</source>
        <translation>Pipelining nutzen, wenn der Server es anbietet</translation>
    </message>
    <message>
        <source>minutes (0 = never)</source>
        <translation>Minuten (0 = nie)</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Too long: %1 bytes, at most %2.</source>
        <translation>Zu lang: %1 Bytes, höchstens %2.</translation>
    </message>
    <message>
        <source>The port must be %1 to %2.</source>
        <translation>Der Port muss zwischen %1 und %2 liegen.</translation>
    </message>
    <message>
        <source>Give the account a description.</source>
        <translation>Geben Sie dem Konto eine Beschreibung.</translation>
    </message>
    <message>
        <source>Give the server&apos;s host name.</source>
        <translation>Geben Sie den Hostnamen des Servers an.</translation>
    </message>
    <message>
        <source>Give the user name.</source>
        <translation>Geben Sie den Benutzernamen an.</translation>
    </message>
    <message>
        <source>&amp;Account Description:</source>
        <translation>&amp;Kontobeschreibung:</translation>
    </message>
    <message>
        <source>Account Description</source>
        <translation>Kontobeschreibung</translation>
    </message>
    <message>
        <source>&amp;Host Address:</source>
        <translation>&amp;Host-Adresse:</translation>
    </message>
    <message>
        <source>Host Address</source>
        <translation>Host-Adresse</translation>
    </message>
    <message>
        <source>Po&amp;rt:</source>
        <translation>Po&amp;rt:</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>&amp;Security:</source>
        <translation>&amp;Sicherheit:</translation>
    </message>
    <message>
        <source>Security</source>
        <translation>Sicherheit</translation>
    </message>
    <message>
        <source>&amp;UserName:</source>
        <translation>&amp;Benutzername:</translation>
    </message>
    <message>
        <source>UserName</source>
        <translation>Benutzername</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Passwort:</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Passwort</translation>
    </message>
    <message>
        <source>Sig&amp;n-in method:</source>
        <translation>A&amp;nmeldeverfahren:</translation>
    </message>
    <message>
        <source>Sign-in method</source>
        <translation>Anmeldeverfahren</translation>
    </message>
    <message>
        <source>Check for new mail &amp;every</source>
        <translation>Auf neue Post prüfen all&amp;e</translation>
    </message>
    <message>
        <source>Check for new mail every (minutes, 0 = never)</source>
        <translation>Auf neue Post prüfen alle (Minuten, 0 = nie)</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Keine</translation>
    </message>
    <message>
        <source>Password co&amp;mmand:</source>
        <translation>Pass&amp;wortbefehl:</translation>
    </message>
    <message>
        <source>Password command</source>
        <translation>Passwortbefehl</translation>
    </message>
    <message>
        <source>A program whose first line of output is the password or access token, for example: pass show mail/work. Run without a shell; leave empty to use the password above.</source>
        <translation>Ein Programm, dessen erste Ausgabezeile das Passwort oder das Zugriffstoken ist, zum Beispiel: pass show mail/work. Es läuft ohne Shell; leer lassen, um das Passwort oben zu verwenden.</translation>
    </message>
    <message>
        <source>none: use the password</source>
        <translation>keiner: das Passwort verwenden</translation>
    </message>
    <message>
        <source>Comman&amp;d on new mail</source>
        <translation>Befehl bei ne&amp;uer Post</translation>
    </message>
    <message>
        <source>Command on new mail</source>
        <translation>Befehl bei neuer Post</translation>
    </message>
    <message>
        <source>none</source>
        <translation>keiner</translation>
    </message>
    <message>
        <source>Mail pro&amp;gram</source>
        <translation>Mailpro&amp;gramm</translation>
    </message>
    <message>
        <source>Mail program</source>
        <translation>Mailprogramm</translation>
    </message>
    <message>
        <source>the desktop&apos;s mail program</source>
        <translation>das Mailprogramm der Arbeitsumgebung</translation>
    </message>
    <message>
        <source>Pro&amp;tocol:</source>
        <translation>Pro&amp;tokoll:</translation>
    </message>
    <message>
        <source>&amp;Folder:</source>
        <translation>Or&amp;dner:</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>Ordner</translation>
    </message>
    <message>
        <source>De&amp;leted messages:</source>
        <translation>Ge&amp;löschte Nachrichten:</translation>
    </message>
</context>
<context>
    <name>FOptions</name>
    <message>
        <source>Options</source>
        <translation>Optionen</translation>
    </message>
    <message>
        <source>Accounts</source>
        <translation>Konten</translation>
    </message>
    <message>
        <source>POP Accounts</source>
        <translation>POP-Konten</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>No desktop keyring was found: the passwords in the settings file are only obfuscated, not encrypted, so anyone who can read the file can read them. A desktop keyring keeps them safe.</source>
        <translation>Es wurde kein Schlüsselbund der Arbeitsumgebung gefunden: Die Passwörter in der Einstellungsdatei sind nur verschleiert, nicht verschlüsselt, sodass jeder, der die Datei lesen kann, sie lesen kann. Ein Schlüsselbund bewahrt sie sicher auf.</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>General Settings</source>
        <translation>Allgemeine Einstellungen</translation>
    </message>
    <message>
        <source>Show About box at startup</source>
        <translation>Info-Fenster beim Start anzeigen</translation>
    </message>
    <message>
        <source>&amp;Lines of message to display:</source>
        <translation>Angezeigte &amp;Zeilen der Nachricht:</translation>
    </message>
    <message>
        <source>Lines of message to display</source>
        <translation>Angezeigte Zeilen der Nachricht</translation>
    </message>
    <message>
        <source>Server &amp;time-out (seconds):</source>
        <translation>Server-&amp;Wartezeit (Sekunden):</translation>
    </message>
    <message>
        <source>Server time-out (seconds)</source>
        <translation>Server-Wartezeit (Sekunden)</translation>
    </message>
    <message>
        <source>Close to the tray instead of quitting</source>
        <translation>Beim Schließen in den Infobereich statt beenden</translation>
    </message>
    <message>
        <source>Start hidden in the tray</source>
        <translation>Versteckt im Infobereich starten</translation>
    </message>
    <message>
        <source>Start at login</source>
        <translation>Bei der Anmeldung starten</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>Option pages</source>
        <translation>Seiten der Optionen</translation>
    </message>
    <message>
        <source>Play a sound with new-mail notifications</source>
        <translation>Bei Benachrichtigungen über neue Post einen Ton abspielen</translation>
    </message>
</context>
<context>
    <name>FRuleEdit</name>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>&amp;Name:</source>
        <translation>&amp;Name:</translation>
    </message>
    <message>
        <source>&amp;On</source>
        <translation>&amp;Ein</translation>
    </message>
    <message>
        <source>&amp;Applies when:</source>
        <translation>&amp;Gilt, wenn:</translation>
    </message>
    <message>
        <source>all of the conditions hold</source>
        <translation>alle Bedingungen zutreffen</translation>
    </message>
    <message>
        <source>any of the conditions holds</source>
        <translation>eine der Bedingungen zutrifft</translation>
    </message>
    <message>
        <source>For the &amp;accounts ticked (none ticked: every account):</source>
        <translation>Für die angekreuzten &amp;Konten (keines angekreuzt: alle Konten):</translation>
    </message>
    <message>
        <source>Conditions</source>
        <translation>Bedingungen</translation>
    </message>
    <message>
        <source>Condition</source>
        <translation>Bedingung</translation>
    </message>
    <message>
        <source>Condition field</source>
        <translation>Feld der Bedingung</translation>
    </message>
    <message>
        <source>Field or method</source>
        <translation>Feld oder Verfahren</translation>
    </message>
    <message>
        <source>field or method</source>
        <translation>Feld oder Verfahren</translation>
    </message>
    <message>
        <source>Match type</source>
        <translation>Art des Vergleichs</translation>
    </message>
    <message>
        <source>Text or pattern</source>
        <translation>Text oder Muster</translation>
    </message>
    <message>
        <source>text or pattern</source>
        <translation>Text oder Muster</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Zahl</translation>
    </message>
    <message>
        <source>number</source>
        <translation>Zahl</translation>
    </message>
    <message>
        <source>Match &amp;case</source>
        <translation>&amp;Groß-/Kleinschreibung beachten</translation>
    </message>
    <message>
        <source>Does &amp;not match</source>
        <translation>&amp;Trifft nicht zu</translation>
    </message>
    <message>
        <source>Add &amp;condition</source>
        <translation>Bedingung &amp;hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Remove condition</source>
        <translation>Bedingung &amp;entfernen</translation>
    </message>
    <message>
        <source>Then</source>
        <translation>Dann</translation>
    </message>
    <message>
        <source>&amp;Mark for deletion</source>
        <translation>Zum Löschen &amp;markieren</translation>
    </message>
    <message>
        <source>&amp;Protect (no rule marks it)</source>
        <translation>&amp;Schützen (keine Regel markiert sie)</translation>
    </message>
    <message>
        <source>&amp;Highlight</source>
        <translation>Her&amp;vorheben</translation>
    </message>
    <message>
        <source>Co&amp;lour...</source>
        <translation>&amp;Farbe...</translation>
    </message>
    <message>
        <source>&amp;Keep quiet (no notification)</source>
        <translation>&amp;Still halten (keine Benachrichtigung)</translation>
    </message>
    <message>
        <source>&amp;Delete what it marks during background checks</source>
        <translation>Markiertes bei Prüfungen im &amp;Hintergrund löschen</translation>
    </message>
</context>
<context>
    <name>FRules</name>
    <message>
        <source>Rules</source>
        <translation>Regeln</translation>
    </message>
    <message>
        <source>Rules mark, protect, highlight or quiet mail as it is listed, in this order of checking. A protected message is marked by no rule.</source>
        <translation>Regeln markieren, schützen, heben hervor oder halten Post still, während sie aufgelistet wird, in dieser Reihenfolge geprüft. Eine geschützte Nachricht markiert keine Regel.</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>Does</source>
        <translation>Tut</translation>
    </message>
    <message>
        <source>Matches</source>
        <translation>Treffer</translation>
    </message>
    <message>
        <source>&amp;Add...</source>
        <translation>&amp;Hinzufügen...</translation>
    </message>
    <message>
        <source>&amp;Edit...</source>
        <translation>&amp;Bearbeiten...</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>&amp;Auf</translation>
    </message>
    <message>
        <source>Do&amp;wn</source>
        <translation>A&amp;b</translation>
    </message>
    <message>
        <source>&amp;Test on the open mailbox</source>
        <translation>Am offenen Postfach &amp;testen</translation>
    </message>
</context>
<context>
    <name>FViewMsg</name>
    <message>
        <source>View Message</source>
        <translation>Nachricht anzeigen</translation>
    </message>
    <message>
        <source>&amp;Readable</source>
        <translation>&amp;Lesbar</translation>
    </message>
    <message>
        <source>Ra&amp;w</source>
        <translation>Ro&amp;h</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
</context>
<context>
    <name>Months</name>
    <message>
        <source>Jan</source>
        <translation>Jan</translation>
    </message>
    <message>
        <source>Feb</source>
        <translation>Feb</translation>
    </message>
    <message>
        <source>Mar</source>
        <translation>Mär</translation>
    </message>
    <message>
        <source>Apr</source>
        <translation>Apr</translation>
    </message>
    <message>
        <source>May</source>
        <translation>Mai</translation>
    </message>
    <message>
        <source>Jun</source>
        <translation>Jun</translation>
    </message>
    <message>
        <source>Jul</source>
        <translation>Jul</translation>
    </message>
    <message>
        <source>Aug</source>
        <translation>Aug</translation>
    </message>
    <message>
        <source>Sep</source>
        <translation>Sep</translation>
    </message>
    <message>
        <source>Oct</source>
        <translation>Okt</translation>
    </message>
    <message>
        <source>Nov</source>
        <translation>Nov</translation>
    </message>
    <message>
        <source>Dec</source>
        <translation>Dez</translation>
    </message>
</context>
<context>
    <name>NewMailCommands</name>
    <message numerus="yes">
        <source>stopped after %n seconds</source>
        <translation>
            <numerusform>nach %n Sekunde angehalten</numerusform>
            <numerusform>nach %n Sekunden angehalten</numerusform>
        </translation>
    </message>
    <message>
        <source>cannot be started: %1</source>
        <translation>kann nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>ended by a signal</source>
        <translation>durch ein Signal beendet</translation>
    </message>
    <message>
        <source>exited with status %1</source>
        <translation>mit Status %1 beendet</translation>
    </message>
</context>
<context>
    <name>TAboutB1</name>
    <message>
        <source>AboutB1</source>
        <translation>AboutB1</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
</context>
<context>
    <name>TFCert</name>
    <message>
        <source>Certificate Not Trusted</source>
        <translation>Zertifikat nicht vertrauenswürdig</translation>
    </message>
    <message>
        <source>Subject:</source>
        <translation>Inhaber:</translation>
    </message>
    <message>
        <source>Issuer:</source>
        <translation>Aussteller:</translation>
    </message>
    <message>
        <source>Valid:</source>
        <translation>Gültig:</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint:</source>
        <translation>SHA-256-Fingerabdruck:</translation>
    </message>
    <message>
        <source>Nothing has been sent to the server: no user name, no password. Trust this certificate only when you have checked its fingerprint with the server&apos;s administrator.</source>
        <translation>An den Server wurde nichts gesendet: kein Benutzername, kein Passwort. Vertrauen Sie diesem Zertifikat nur, wenn Sie seinen Fingerabdruck mit dem Administrator des Servers abgeglichen haben.</translation>
    </message>
    <message>
        <source>&amp;Trust this certificate</source>
        <translation>Diesem Zertifikat &amp;vertrauen</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>The certificate of %1 was not issued by an authority this computer trusts (unknown issuer, or self-signed).</source>
        <translation>Das Zertifikat von %1 wurde nicht von einer Stelle ausgestellt, der dieser Computer vertraut (unbekannter Aussteller oder selbst signiert).</translation>
    </message>
    <message>
        <source>The certificate of %1 has expired or is not yet valid.</source>
        <translation>Das Zertifikat von %1 ist abgelaufen oder noch nicht gültig.</translation>
    </message>
    <message>
        <source>The certificate was issued for another server, not for %1.</source>
        <translation>Das Zertifikat wurde für einen anderen Server ausgestellt, nicht für %1.</translation>
    </message>
    <message>
        <source>The certificate of %1 has changed since you trusted it. This can mean that someone is intercepting the connection.</source>
        <translation>Das Zertifikat von %1 hat sich geändert, seit Sie ihm vertraut haben. Das kann bedeuten, dass jemand die Verbindung abfängt.</translation>
    </message>
    <message>
        <source>The certificate of %1 could not be verified.</source>
        <translation>Das Zertifikat von %1 konnte nicht geprüft werden.</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Inhaber</translation>
    </message>
    <message>
        <source>Issuer</source>
        <translation>Aussteller</translation>
    </message>
    <message>
        <source>Valid</source>
        <translation>Gültig</translation>
    </message>
    <message>
        <source>SHA-256 fingerprint</source>
        <translation>SHA-256-Fingerabdruck</translation>
    </message>
    <message>
        <source>Certificate Changed</source>
        <translation>Zertifikat geändert</translation>
    </message>
    <message>
        <source>Reason: %1</source>
        <translation>Grund: %1</translation>
    </message>
    <message>
        <source>from %1 to %2</source>
        <translation>von %1 bis %2</translation>
    </message>
</context>
<context>
    <name>TFMain</name>
    <message>
        <source>Varnok EMail Checker</source>
        <translation>Varnok EMail Checker</translation>
    </message>
    <message>
        <source>Connect to server and get messages</source>
        <translation>Mit dem Server verbinden und Nachrichten abrufen</translation>
    </message>
    <message>
        <source>Close conection</source>
        <translation>Verbindung schließen</translation>
    </message>
    <message>
        <source>View Email message</source>
        <translation>E-Mail-Nachricht anzeigen</translation>
    </message>
    <message>
        <source>Mark/Unmark for delete</source>
        <translation>Zum Löschen markieren/entmarkieren</translation>
    </message>
    <message>
        <source>Delete marked messages.</source>
        <translation>Markierte Nachrichten löschen.</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Optionen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>F2</source>
        <translation>F2</translation>
    </message>
    <message>
        <source>Close Connection</source>
        <translation>Verbindung schließen</translation>
    </message>
    <message>
        <source>F9</source>
        <translation>F9</translation>
    </message>
    <message>
        <source>F5</source>
        <translation>F5</translation>
    </message>
    <message>
        <source>View Email</source>
        <translation>E-Mail anzeigen</translation>
    </message>
    <message>
        <source>F3</source>
        <translation>F3</translation>
    </message>
    <message>
        <source>Mark/Unmark for Delete</source>
        <translation>Zum Löschen markieren/entmarkieren</translation>
    </message>
    <message>
        <source>F4</source>
        <translation>F4</translation>
    </message>
    <message>
        <source>Remove Marked Messages</source>
        <translation>Markierte Nachrichten entfernen</translation>
    </message>
    <message>
        <source>F8</source>
        <translation>F8</translation>
    </message>
    <message>
        <source>Alt+F4</source>
        <translation>Alt+F4</translation>
    </message>
    <message>
        <source>&amp;Preferences</source>
        <translation>&amp;Einstellungen</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>&amp;Index</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>&amp;Help on Help</source>
        <translation>&amp;Hilfe zur Hilfe</translation>
    </message>
    <message>
        <source>&amp;Program home page</source>
        <translation>&amp;Programm-Homepage</translation>
    </message>
    <message>
        <source>&amp;Company home Page</source>
        <translation>&amp;Firmen-Homepage</translation>
    </message>
    <message>
        <source>&amp;About ...</source>
        <translation>Ü&amp;ber ...</translation>
    </message>
    <message>
        <source>Ctrl+A</source>
        <translation>Ctrl+A</translation>
    </message>
    <message>
        <source>Busy: wait until the current operation ends.</source>
        <translation>Beschäftigt: Warten Sie, bis der laufende Vorgang endet.</translation>
    </message>
    <message>
        <source>Waiting for the background check of this account to end.</source>
        <translation>Warten auf das Ende der Hintergrundprüfung dieses Kontos.</translation>
    </message>
    <message>
        <source>The account to connect to</source>
        <translation>Das Konto, mit dem verbunden wird</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>Konto</translation>
    </message>
    <message>
        <source>Messages</source>
        <translation>Nachrichten</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>C&amp;lose Connection</source>
        <translation>Verbindung &amp;schließen</translation>
    </message>
    <message>
        <source>Check &amp;All Accounts</source>
        <translation>&amp;Alle Konten prüfen</translation>
    </message>
    <message>
        <source>&amp;View Email</source>
        <translation>E-Mail a&amp;nzeigen</translation>
    </message>
    <message>
        <source>&amp;Mark/Unmark for Delete</source>
        <translation>Zum Löschen &amp;markieren/entmarkieren</translation>
    </message>
    <message>
        <source>&amp;Remove Marked Messages</source>
        <translation>Markierte Nachrichten &amp;entfernen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>Always mark mail from this sender</source>
        <translation>Post dieses Absenders immer markieren</translation>
    </message>
    <message>
        <source>Never mark mail from this sender</source>
        <translation>Post dieses Absenders nie markieren</translation>
    </message>
    <message>
        <source>Mark mail from %1</source>
        <translation>Post von %1 markieren</translation>
    </message>
    <message>
        <source>Never mark mail from %1</source>
        <translation>Post von %1 nie markieren</translation>
    </message>
</context>
<context>
    <name>TFOptions</name>
    <message>
        <source>Rules</source>
        <translation>Regeln</translation>
    </message>
</context>
<context>
    <name>TFPro</name>
    <message>
        <source>Processing</source>
        <translation>Verarbeitung</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
</context>
<context>
    <name>TFRuleEdit</name>
    <message>
        <source>Delete during background checks</source>
        <translation>Bei Prüfungen im Hintergrund löschen</translation>
    </message>
    <message>
        <source>Messages this rule marks will be deleted on the server by the background checks, without being listed first. A protected message is never deleted, and every deletion is written to the deletion log.

Turn this on?</source>
        <translation>Nachrichten, die diese Regel markiert, werden bei den Prüfungen im Hintergrund auf dem Server gelöscht, ohne vorher aufgelistet zu werden. Eine geschützte Nachricht wird nie gelöscht, und jede Löschung wird im Löschprotokoll festgehalten.

Einschalten?</translation>
    </message>
    <message>
        <source> (case)</source>
        <translation> (Groß/klein)</translation>
    </message>
    <message>
        <source>not: </source>
        <translation>nicht: </translation>
    </message>
    <message>
        <source>protects</source>
        <translation>schützt</translation>
    </message>
    <message>
        <source>marks, deletes in background</source>
        <translation>markiert, löscht im Hintergrund</translation>
    </message>
    <message>
        <source>marks</source>
        <translation>markiert</translation>
    </message>
    <message>
        <source>highlights</source>
        <translation>hebt hervor</translation>
    </message>
    <message>
        <source>quiet</source>
        <translation>still</translation>
    </message>
    <message>
        <source>Condition %1: &quot;%2&quot; is not a number.</source>
        <translation>Bedingung %1: „%2“ ist keine Zahl.</translation>
    </message>
    <message>
        <source>The rule needs a name.</source>
        <translation>Die Regel braucht einen Namen.</translation>
    </message>
    <message>
        <source>The rule needs a condition.</source>
        <translation>Die Regel braucht eine Bedingung.</translation>
    </message>
</context>
<context>
    <name>TFRulesPage</name>
    <message>
        <source>Unreadable rule</source>
        <translation>Unlesbare Regel</translation>
    </message>
    <message>
        <source>nothing: %1</source>
        <translation>nichts: %1</translation>
    </message>
    <message>
        <source>This rule was written by another version or is damaged. It is kept as it is and does nothing.</source>
        <translation>Diese Regel stammt von einer anderen Version oder ist beschädigt. Sie bleibt, wie sie ist, und tut nichts.</translation>
    </message>
    <message>
        <source>
and </source>
        <translation>
und </translation>
    </message>
    <message>
        <source>
or </source>
        <translation>
oder </translation>
    </message>
    <message>
        <source>New rule</source>
        <translation>Neue Regel</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 von %2</translation>
    </message>
</context>
<context>
    <name>THelpViewer</name>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>&amp;Contents</source>
        <translation>&amp;Inhalt</translation>
    </message>
    <message>
        <source>&amp;Back</source>
        <translation>&amp;Zurück</translation>
    </message>
    <message>
        <source>&amp;Forward</source>
        <translation>&amp;Vorwärts</translation>
    </message>
    <message>
        <source>Help file not found

The help file

%1

could not be read. It belongs in the program&apos;s own folder; installing the program again puts it back.</source>
        <translation>Hilfedatei nicht gefunden

Die Hilfedatei

%1

konnte nicht gelesen werden. Sie gehört in den Ordner des Programms; eine erneute Installation des Programms stellt sie wieder her.</translation>
    </message>
    <message>
        <source>Help text</source>
        <translation>Hilfetext</translation>
    </message>
</context>
<context>
    <name>Texts</name>
    <message>
        <source>Varnok E-mail Checker - Link</source>
        <translation>Varnok E-mail Checker - Link</translation>
    </message>
    <message>
        <source>The company home page could not be opened: no web browser is set up for web addresses. Please open https://varnok.example by hand.</source>
        <translation>Die Homepage der Firma konnte nicht geöffnet werden: Für Webadressen ist kein Webbrowser eingerichtet. Bitte öffnen Sie https://varnok.example von Hand.</translation>
    </message>
    <message>
        <source>The program home page could not be opened: no web browser is set up for web addresses. Please open https://varnok.example/checker by hand.</source>
        <translation>Die Homepage des Programms konnte nicht geöffnet werden: Für Webadressen ist kein Webbrowser eingerichtet. Bitte öffnen Sie https://varnok.example/checker von Hand.</translation>
    </message>
    <message>
        <source>Varnok E-mail Checker</source>
        <translation>Varnok E-mail Checker</translation>
    </message>
    <message>
        <source>There are no messages waiting on the server</source>
        <translation>Auf dem Server warten keine Nachrichten</translation>
    </message>
    <message>
        <source>No messages marked for deletion</source>
        <translation>Keine Nachrichten zum Löschen markiert</translation>
    </message>
    <message>
        <source>Delete the %d marked e-mails?</source>
        <translation>Die %d markierten E-Mails löschen?</translation>
    </message>
    <message>
        <source>%d messages are marked for deletion. Delete them from the server before the link closes?</source>
        <translation>%d Nachrichten sind zum Löschen markiert. Sollen sie vom Server gelöscht werden, bevor die Verbindung schließt?</translation>
    </message>
    <message>
        <source>Connecting to mail server</source>
        <translation>Verbindung zum Mailserver wird hergestellt</translation>
    </message>
    <message>
        <source>Deleting the marked emails</source>
        <translation>Die markierten E-Mails werden gelöscht</translation>
    </message>
    <message>
        <source>Closing connection...</source>
        <translation>Verbindung wird geschlossen...</translation>
    </message>
    <message>
        <source>Abort this task?</source>
        <translation>Diesen Vorgang abbrechen?</translation>
    </message>
    <message>
        <source>Add Account</source>
        <translation>Konto hinzufügen</translation>
    </message>
    <message>
        <source>Edit Account</source>
        <translation>Konto bearbeiten</translation>
    </message>
    <message>
        <source>About Varnok E-mail Checker</source>
        <translation>Über Varnok E-mail Checker</translation>
    </message>
    <message>
        <source>See what waits in your POP3 mailboxes, read the first lines of each message and delete the ones you do not want, without downloading them.</source>
        <translation>Sehen Sie, was in Ihren POP3-Postfächern wartet, lesen Sie die ersten Zeilen jeder Nachricht und löschen Sie die unerwünschten, ohne sie herunterzuladen.</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Ja</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Nein</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Sending resquest</source>
        <translation>Anfrage wird gesendet</translation>
    </message>
    <message>
        <source>Listing</source>
        <translation>Auflisten</translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>%1 %2 of %3</source>
        <translation>%1 %2 von %3</translation>
    </message>
    <message>
        <source>Resolving name &apos;%s&apos;</source>
        <translation>Name &apos;%s&apos; wird aufgelöst</translation>
    </message>
    <message>
        <source>Connected to &apos;%s&apos; port %d</source>
        <translation>Verbunden mit &apos;%s&apos; Port %d</translation>
    </message>
    <message>
        <source>Running the password command</source>
        <translation>Der Passwortbefehl läuft</translation>
    </message>
</context>
<context>
    <name>Tray</name>
    <message>
        <source>(no sender, no subject)</source>
        <translation>(kein Absender, kein Betreff)</translation>
    </message>
    <message>
        <source>%1 new message in </source>
        <translation>%1 neue Nachricht in </translation>
    </message>
    <message>
        <source>%1 new messages in </source>
        <translation>%1 neue Nachrichten in </translation>
    </message>
    <message>
        <source>server not found</source>
        <translation>Server nicht gefunden</translation>
    </message>
    <message>
        <source>connection refused</source>
        <translation>Verbindung abgewiesen</translation>
    </message>
    <message>
        <source>server unreachable</source>
        <translation>Server nicht erreichbar</translation>
    </message>
    <message>
        <source>the server did not answer in time</source>
        <translation>der Server hat nicht rechtzeitig geantwortet</translation>
    </message>
    <message>
        <source>secure connection failed</source>
        <translation>sichere Verbindung fehlgeschlagen</translation>
    </message>
    <message>
        <source>log-in refused</source>
        <translation>Anmeldung abgewiesen</translation>
    </message>
    <message>
        <source>no sign-in method in common with the server</source>
        <translation>kein gemeinsames Anmeldeverfahren mit dem Server</translation>
    </message>
    <message>
        <source>the server closed the connection</source>
        <translation>der Server hat die Verbindung geschlossen</translation>
    </message>
    <message>
        <source>unreadable reply from the server</source>
        <translation>unlesbare Antwort vom Server</translation>
    </message>
    <message>
        <source>could not connect or log in</source>
        <translation>Verbindung oder Anmeldung nicht möglich</translation>
    </message>
    <message>
        <source>check failed</source>
        <translation>Prüfung fehlgeschlagen</translation>
    </message>
    <message>
        <source>failed at %1: </source>
        <translation>fehlgeschlagen um %1: </translation>
    </message>
    <message>
        <source>%1 message</source>
        <translation>%1 Nachricht</translation>
    </message>
    <message>
        <source>%1 messages</source>
        <translation>%1 Nachrichten</translation>
    </message>
    <message>
        <source>%1 new</source>
        <translation>%1 neu</translation>
    </message>
    <message>
        <source>open in the window</source>
        <translation>im Fenster geöffnet</translation>
    </message>
    <message>
        <source>new mail told by count only: the server has no UIDL</source>
        <translation>neue Post nur an der Anzahl erkannt: der Server kennt kein UIDL</translation>
    </message>
    <message>
        <source>not checked yet</source>
        <translation>noch nicht geprüft</translation>
    </message>
    <message>
        <source>checks are late: the server is slow</source>
        <translation>Prüfungen verspätet: der Server ist langsam</translation>
    </message>
    <message>
        <source>not checked yet: waiting for the keyring</source>
        <translation>noch nicht geprüft: Warten auf den Schlüsselbund</translation>
    </message>
    <message>
        <source>not checked: the keyring did not give the password</source>
        <translation>nicht geprüft: der Schlüsselbund hat das Passwort nicht herausgegeben</translation>
    </message>
    <message>
        <source>not checked: no password saved</source>
        <translation>nicht geprüft: kein Passwort gespeichert</translation>
    </message>
    <message>
        <source>the password command failed</source>
        <translation>der Passwortbefehl ist fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>TrayController</name>
    <message>
        <source>Check all now</source>
        <translation>Alle jetzt prüfen</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message numerus="yes">
        <source>and %n more</source>
        <translation>
            <numerusform>und %n weitere</numerusform>
            <numerusform>und %n weitere</numerusform>
        </translation>
    </message>
    <message>
        <source>Checking %1 failed</source>
        <translation>Prüfen von %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>No account checked yet</source>
        <translation>Noch kein Konto geprüft</translation>
    </message>
    <message numerus="yes">
        <source>%1: %n new</source>
        <translation>
            <numerusform>%1: %n neu</numerusform>
            <numerusform>%1: %n neu</numerusform>
        </translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message numerus="yes">
        <source>and %n more accounts</source>
        <translation>
            <numerusform>und %n weiteres Konto</numerusform>
            <numerusform>und %n weitere Konten</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>New mail in %n accounts</source>
        <translation>
            <numerusform>Neue Post in %n Konto</numerusform>
            <numerusform>Neue Post in %n Konten</numerusform>
        </translation>
    </message>
    <message>
        <source>no program for mailto: links was found</source>
        <translation>es wurde kein Programm für mailto:-Links gefunden</translation>
    </message>
    <message>
        <source>&quot;%1&quot; could not be started</source>
        <translation>„%1“ konnte nicht gestartet werden</translation>
    </message>
    <message>
        <source>The mail program could not be opened</source>
        <translation>Das Mailprogramm konnte nicht geöffnet werden</translation>
    </message>
    <message>
        <source>%1: the new-mail command failed: %2</source>
        <translation>%1: der Befehl bei neuer Post ist fehlgeschlagen: %2</translation>
    </message>
    <message>
        <source>Mail deleted by rules...</source>
        <translation>Von Regeln gelöschte Post...</translation>
    </message>
</context>
</TS>
