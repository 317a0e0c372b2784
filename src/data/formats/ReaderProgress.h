#pragma once
// How the readers of this folder tell how far a read is: through the
// feedback of the import job (TGIS_FileImportJob::Feedback), a stage with the
// reader's own text and its position in the file. No feedback: nothing is told.

#include <QString>

class TGIS_Feedback;

// One stage of a read, from construction to destruction however the read ends.
class ReaderStage {
public:
    ReaderStage(TGIS_Feedback* feedback, const QString& text);
    ~ReaderStage();
    ReaderStage(const ReaderStage&) = delete;
    ReaderStage& operator=(const ReaderStage&) = delete;

private:
    TGIS_Feedback* m_feedback;
};

// The position of the read of maximum (0 of 0: no measure yet), under that
// text: a stage of its own when the text is not the running stage's. The
// readers call it at most every 50 ms.
void ReportReaderProgress(TGIS_Feedback* feedback, const QString& text, qint64 position, qint64 maximum);
