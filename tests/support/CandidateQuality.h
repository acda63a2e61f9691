#pragma once

// How well the candidate search finds what the demo-data generator planted
// (table DEMO_KANDIDAT): the planted pairs found, with the right target and
// door, the proposals that were not planted, and the near misses proposed.
// Shared by the test and the benchmark.

#include "conversion/CandidateFinder.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct CandidateQuality
{
    int planted = 0;       // pairs planted
    int found = 0;         // of them proposed with source and target
    int foundWithFlat = 0; // of them with door, staircase and floor as planted
    int turned = 0;        // proposed the other way round
    int missed = 0;        // not proposed at all
    int proposals = 0;     // every proposal
    int notPlanted = 0;    // proposals that are no planted pair
    int nearMisses = 0;    // near misses planted
    int nearProposed = 0;  // near misses in a proposal
    int nearWithDoor = 0;  // near misses proposed with a door
    int refusedMarked = 0; // found pairs marked as refused

    double precision() const { return proposals ? double(found) / proposals : 1.0; }
    double recall() const { return planted ? double(found) / planted : 1.0; }

    QString table() const
    {
        return QStringLiteral("planted %1: found %2 (door, staircase, floor as planted %3), turned round %4, "
                              "missed %5\nproposals %6: planted %2, not planted %7\n"
                              "near misses %8: proposed %9, with a door %10\nfound and marked refused %11\n"
                              "precision %12, recall %13")
            .arg(planted)
            .arg(found)
            .arg(foundWithFlat)
            .arg(turned)
            .arg(missed)
            .arg(proposals)
            .arg(notPlanted)
            .arg(nearMisses)
            .arg(nearProposed)
            .arg(nearWithDoor)
            .arg(refusedMarked)
            .arg(precision(), 0, 'f', 4)
            .arg(recall(), 0, 'f', 4);
    }
};

// `truth`: rows QUELLE, ZIEL, TUER, STIEGE, GESCHOSS, FALL of DEMO_KANDIDAT.
inline CandidateQuality measureCandidates(const QList<TCandidate> &candidates,
                                          const QList<QStringList> &truth)
{
    CandidateQuality q;
    QHash<QString, const QStringList *> planted;
    QHash<QString, const QStringList *> near;
    for (const QStringList &row : truth) {
        if (row[5] == QLatin1String("Beinahe"))
            near.insert(row[0].trimmed(), &row);
        else
            planted.insert(row[0].trimmed(), &row);
    }
    q.planted = int(planted.size());
    q.nearMisses = int(near.size());
    QHash<QString, const TCandidate *> bySource;
    QHash<QString, int> nearSeen;
    for (const TCandidate &c : candidates) {
        ++q.proposals;
        const QString quelle = c.Quelle.trimmed();
        const QString ziel = c.Ziel.trimmed();
        bySource.insert(quelle, &c);
        const QStringList *row = planted.value(quelle);
        if (!row || row->at(1).trimmed() != ziel)
            ++q.notPlanted;
        for (const QString &side : {quelle, ziel})
            if (near.contains(side))
                nearSeen[side] = std::max(nearSeen.value(side), c.Tuer.isEmpty() ? 1 : 2);
    }
    for (const QStringList *row : std::as_const(planted)) {
        const TCandidate *c = bySource.value(row->at(0).trimmed());
        if (c && c->Ziel.trimmed() == row->at(1).trimmed()) {
            ++q.found;
            if (c->Tuer == row->at(2) && c->Stiege == row->at(3) && c->Geschoss == row->at(4))
                ++q.foundWithFlat;
            if (c->Refused())
                ++q.refusedMarked;
            continue;
        }
        const bool turned = std::any_of(candidates.cbegin(), candidates.cend(), [&](const TCandidate &other) {
            return other.Quelle.trimmed() == row->at(1).trimmed()
                   && other.Ziel.trimmed() == row->at(0).trimmed();
        });
        ++(turned ? q.turned : q.missed);
    }
    for (int seen : std::as_const(nearSeen)) {
        ++q.nearProposed;
        if (seen == 2)
            ++q.nearWithDoor;
    }
    return q;
}
