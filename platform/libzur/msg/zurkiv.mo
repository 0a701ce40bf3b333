# zurkiv.mo - texts of the replication runtime's numbered messages for
# sqlogmsg_noconv.  Format: number<TAB>text; &1 .. &9 are the values in the
# order the message logger passes them.  For numbers 0-499, 1000-1499 and
# 5100-5199 value 1 is "qualifier" : "thread"; for 500-999, 1976-1999,
# 4000-4099 and 7000-7999 value 1 is the application name and value 2
# "qualifier" : "thread"; the caller's values follow.
433	KIV0433W "&1" : The message logger is suspended; no further messages are written to the log file.
500	KIV0500E "&1" : "&2" : The value "&3" given for parameter "&4" is not valid.
501	KIV0501E "&1" : "&2" : The value "&3" does not fit the type of parameter "&4".
502	KIV0502E "&1" : "&2" : The value "&3" of length "&4" for parameter "&5" is longer than the limit "&6".
503	KIV0503E "&1" : "&2" : The value "&3" for parameter "&4" is outside the range the parameter allows.
504	KIV0504E "&1" : "&2" : The argument "&3" does not name a parameter of the program.
506	KIV0506E "&1" : "&2" : The command cannot reach the program "&3".
507	KIV0507E "&1" : "&2" : The program cannot receive commands.
508	KIV0508E "&1" : "&2" : The command message could not be sent.
509	KIV0509W "&1" : "&2" : A command message with a wrong eye-catcher was dropped.
510	KIV0510E "&1" : "&2" : The reply to the command did not arrive in time.
511	KIV0511W "&1" : "&2" : A command message of an unknown kind was dropped.
513	KIV0513E "&1" : "&2" : The program could not open the message file named "&3", reason "&4".
514	KIV0514E "&1" : "&2" : The program could not open the log file named "&3", reason "&4".
517	KIV0517I "&1" : "&2" : The program receives commands again.
518	KIV0518E "&1" : "&2" : Only one command may be given on the command line.
520	KIV0520I "&1" : "&2" : The thread "&3" is in state "&4".
521	KIV0521I "&1" : "&2" : Parameter "&3" has the value "&4", set by "&5".
522	KIV0522I "&1" : "&2" : The command "&3" was received.
523	KIV0523I "&1" : "&2" : The parameter "&3" was changed to "&4".
524	KIV0524E "&1" : "&2" : The required parameter "&3" has no value.
525	KIV0525E "&1" : "&2" : A command message could not be received.
529	KIV0529I "&1" : "&2" : The value of "&3" is set to "&4" by "&5".
534	KIV0534W "&1" : "&2" : The database "&3" is not available: "&4".
536	KIV0536E "&1" : "&2" : The instance name could not be read; SQLCODE "&3".
538	KIV0538I "&1" : "&2" : The database is available again.
539	KIV0539E "&1" : "&2" : The database "&3" keeps no logs for recovery: log retention and the user exit are off and no log archive method is set.
541	KIV0541E "&1" : "&2" : The value "&3" for parameter "&4" read from table "&5" is not valid.
543	KIV0543E "&1" : "&2" : The program could not get "&3" bytes of storage for "&4".
545	KIV0545E "&1" : "&2" : The password file "&3" cannot be opened.
552	KIV0552E "&1" : "&2" : The statement "&3" failed in request "&4" on "&5": SQLCODE "&6", SQLSTATE "&7", tokens "&8", product "&9".
554	KIV0554E "&1" : "&2" : The transaction log of the database is full; the statement "&3" cannot go on.
569	KIV0569E "&1" : "&2" : "&3".
574	KIV0574E "&1" : "&2" : The connection to the queue manager "&3" is lost.
575	KIV0575E "&1" : "&2" : The message-queue call "&4" on "&5" failed with reason code "&3".
584	KIV0584E "&1" : "&2" : The library "&3" could not be loaded: error "&4", "&5", "&6".
585	KIV0585I "&1" : "&2" : The message-queue library "&3" is chosen; the setting is "&4".
586	KIV0586E "&1" : "&2" : The entry point "&3" could not be found: error "&4", "&5".
587	KIV0587W "&1" : "&2" : The message-queue library is not loaded yet; the program waits.
589	KIV0589E "&1" : "&2" : The call "&4" failed with return code "&3".
590	KIV0590I "&1" : "&2" : The thread "&3" stops the thread "&5" (exit code "&4").
591	KIV0591I "&1" : "&2" : The thread "&3" received a signal: "&4" "&5".
592	KIV0592W "&1" : "&2" : The queue "&3" was left over and is destroyed.
593	KIV0593I "&1" : "&2" : The queue handle was detached.
594	KIV0594I "&1" : "&2" : The queue "&3" was created.
595	KIV0595I "&1" : "&2" : The queue "&3" was destroyed.
596	KIV0596E "&1" : "&2" : The queue "&3" for the key file "&4" could not be created: "&5".
597	KIV0597E "&1" : "&2" : The queue "&3" for the key file "&4" could not be opened: "&5".
601	KIV0601E "&1" : "&2" : The reply queue "&3" for the key file "&4" failed: "&5".
602	KIV0602E "&1" : "&2" : The receive queue "&3" for the key file "&4" failed: "&5".
623	KIV0623E "&1" : "&2" : Thread "&3" could not lock list "&4": error "&5", "&6"; owner "&7", depth "&8".
624	KIV0624E "&1" : "&2" : Thread "&3" could not unlock list "&4": error "&5", "&6"; owner "&7", depth "&8".
626	KIV0626E "&1" : "&2" : The call "&3" for the file "&4" with mode "&5" failed with error "&6".
