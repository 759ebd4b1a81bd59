// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

// The wire format's codec (test_wire_format.cpp), the requests in flight (test_in_flight.cpp),
// their pace against a model of a serial server (test_request_pace.cpp) and against a slow peer
// (test_slow_peer.cpp),
// and the TCP link against a scripted peer: connecting, events and faults (test_tcp_link.cpp),
// the calls that send and the runs of requests (test_request_run.cpp), and the connection's life
// (test_link_life.cpp).
class TestLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test takes each private slot here for a test and runs them in the order declared. A slot
    // ending in _data is no test: it fills the table for the slot named without the suffix, which
    // then runs once for each row. The two names must change together.
    void encode_data();
    void encode();
    void commandEscapingMatchesJsonWriter();
    void replyAndEventMatchJsonWriter();
    void decodeServerFrame_data();
    void decodeServerFrame();
    void textsDecodeWhateverTheirForm();
    void serverFrameFault_data();
    void serverFrameFault();
    void decodeCommand_data();
    void decodeCommand();
    void lineReaderSplitsAtAnyByte();
    void lineReaderLimit_data();
    void lineReaderLimit();

    // The tests of this group build their own peers and links, so none depends on what an earlier
    // one left behind.
    void connectResult_data();
    void connectResult();
    void commandTextArrivesUnchanged_data();
    void commandTextArrivesUnchanged();
    void overdueReplyFailsAloneAndLateReplyIsDiscarded();
    void skippedReplyFailsAtOnce();
    void stoppedPeerFailsRequestsAlone();
    void replyToAnotherIdIsDiscarded();
    void repliesAndEventsComeInWireOrder();
    void nestedEventLoopGetsNoSecondDelivery();
    void floodIsDeliveredWholeWhileCommandsWork();
    void droppedConnectionFailsFastAndComesBack();
    void reconnectsAfterFailedConnect();
    void protocolFaultClosesAndKeepsEarlierEvents_data();
    void protocolFaultClosesAndKeepsEarlierEvents();
    void destructionWhileBusyIsClean();

    void inFlightAnswers_data();
    void inFlightAnswers();
    void inFlightOverdueIsTheOldestAlone();
    void inFlightDeadlineRunsOnlyForTheOldest();
    void inFlightAnswerTellsThePace();
    void paceHoldsTheServersQueueShort_data();
    void paceHoldsTheServersQueueShort();
    void paceGrowsToItsCeilingOnAFastServer();
    void paceFollowsAServerThatChangesSpeed_data();
    void paceFollowsAServerThatChangesSpeed();
    void paceStaysClosedWithoutUseAndStartsAgainAfterSilence();
    void runPacedToASerialPeer_data();
    void runPacedToASerialPeer();
    void slowPeerThatKeepsAnsweringFailsNothing();
    void stoppedPeerFailsTheOldestAlone();
    void stoppedRunOnASlowPeerLeavesNothing();

    // requestRun checks what the caller of a run gets back; runBoundAsSeenByThePeer counts at the
    // other end how many commands are unanswered at once.
    void requestRun_data();
    void requestRun();
    void runBoundAsSeenByThePeer_data();
    void runBoundAsSeenByThePeer();
    void withheldReplyLeavesNothingBehind();
    void postDoesNotWaitForAStoppedServer();
    void requestTellsFailureFromEmptyReply_data();
    void requestTellsFailureFromEmptyReply();
    void commandOverTheFrameLimitIsNotSent_data();
    void commandOverTheFrameLimitIsNotSent();

    void statusFollowsTheConnection();
    void reconnectDelayStaysAtTheCap();
    void connectionRestoredInOrderWithEvents_data();
    void connectionRestoredInOrderWithEvents();
    void undeliveredBytesBoundedWhileTheWindowIsBusy();
    void floodMemoryIsGivenBack();
};
