# zurkiv.mo - texts of the replication runtime's numbered messages for
# sqlogmsg_noconv.  Format: number<TAB>text; &1 .. &9 are the values in the
# order the message logger passes them.  For numbers 0-499, 1000-1499 and
# 5100-5199 value 1 is "qualifier" : "thread"; for 500-999, 1976-1999,
# 4000-4099 and 7000-7999 value 1 is the application name and value 2
# "qualifier" : "thread"; the caller's values follow.
31	KIV0031E "&1" : More than one row of stored parameters matches the program; the parameters are not read.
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
528	KIV0528E "&1" : "&2" : The table "&3"."&4" does not exist.
529	KIV0529I "&1" : "&2" : The value of "&3" is set to "&4" by "&5".
530	KIV0530E "&1" : "&2" : The program could not connect to the database "&3" with the user id "&4"; SQLCODE "&5".
532	KIV0532E "&1" : "&2" : The database server level "&3" is not supported.
534	KIV0534W "&1" : "&2" : The database "&3" is not available: "&4".
536	KIV0536E "&1" : "&2" : The instance name could not be read; SQLCODE "&3".
538	KIV0538I "&1" : "&2" : The database is available again.
539	KIV0539E "&1" : "&2" : The database "&3" keeps no logs for recovery: log retention and the user exit are off and no log archive method is set.
540	KIV0540E "&1" : "&2" : The bind file "&3" at "&4" could not be bound; SQLCODE "&5".
541	KIV0541E "&1" : "&2" : The value "&3" for parameter "&4" read from table "&5" is not valid.
542	KIV0542E "&1" : "&2" : The statement met a deadlock or lock timeout too many times; the program gives up.
543	KIV0543E "&1" : "&2" : The program could not get "&3" bytes of storage for "&4".
544	KIV0544E "&1" : "&2" : Another copy of the program is already running for this database.
545	KIV0545E "&1" : "&2" : The password file "&3" cannot be opened.
552	KIV0552E "&1" : "&2" : The statement "&3" failed in request "&4" on "&5": SQLCODE "&6", SQLSTATE "&7", tokens "&8", product "&9".
554	KIV0554E "&1" : "&2" : The transaction log of the database is full; the statement "&3" cannot go on.
558	KIV0558E "&1" : "&2" : The table "&3" holds more than one row of parameters for the qualifier "&4".
561	KIV0561W "&1" : "&2" : The application code page "&3" differs from the code page "&4" of the database "&5".
566	KIV0566E "&1" : "&2" : Rows could not be deleted from the table "&3"; SQLCODE "&4".
567	KIV0567I "&1" : "&2" : "&3" rows were deleted from the table "&4".
568	KIV0568E "&1" : "&2" : The conversion of "&3" failed in the call "&4" for the CCSID "&5" with the status "&6" ("&7", "&8").
569	KIV0569E "&1" : "&2" : "&3".
574	KIV0574E "&1" : "&2" : The connection to the queue manager "&3" is lost.
575	KIV0575E "&1" : "&2" : The message-queue call "&4" on "&5" failed with reason code "&3".
584	KIV0584E "&1" : "&2" : The library "&3" could not be loaded: error "&4", "&5", "&6".
585	KIV0585I "&1" : "&2" : The message-queue library "&3" is chosen; the setting is "&4".
586	KIV0586E "&1" : "&2" : The entry point "&3" could not be found: error "&4", "&5".
587	KIV0587W "&1" : "&2" : The message-queue library is not loaded yet; the program waits.
588	KIV0588E "&1" : "&2" : The program could not take the lock on the database "&3" because the database is not available.
589	KIV0589E "&1" : "&2" : The call "&4" failed with return code "&3".
590	KIV0590I "&1" : "&2" : The thread "&3" stops the thread "&5" (exit code "&4").
591	KIV0591I "&1" : "&2" : The thread "&3" received a signal: "&4" "&5".
592	KIV0592W "&1" : "&2" : The queue "&3" was left over and is destroyed.
593	KIV0593I "&1" : "&2" : The queue handle "&3" was detached.
594	KIV0594I "&1" : "&2" : The queue "&3" was created.
595	KIV0595I "&1" : "&2" : The queue "&3" was destroyed.
596	KIV0596E "&1" : "&2" : The queue "&3" for the key file "&4" could not be created: "&5".
597	KIV0597E "&1" : "&2" : The queue "&3" for the key file "&4" could not be opened: "&5".
598	KIV0598W "&1" : "&2" : The database "&3" has a single-byte code page; double-byte and multi-byte data may not be converted correctly.
601	KIV0601E "&1" : "&2" : The reply queue "&3" for the key file "&4" failed: "&5".
602	KIV0602E "&1" : "&2" : The receive queue "&3" for the key file "&4" failed: "&5".
606	KIV0606I "&1" : "&2" : The ODBC driver library "&3" was loaded.
615	KIV0615E "&1" : "&2" : The entry point "&3" is not available in the ODBC driver library "&4".
616	KIV0616E "&1" : "&2" : None of the ODBC driver libraries "&3" could be loaded; errors "&4".
617	KIV0617W "&1" : "&2" : The entry point "&3" was not found in the library "&4": error "&5", "&6".
619	KIV0619E "&1" : "&2" : The data could not be converted from the code page "&3" to the code page "&4".
623	KIV0623E "&1" : "&2" : Thread "&3" could not lock list "&4": error "&5", "&6"; owner "&7", depth "&8".
624	KIV0624E "&1" : "&2" : Thread "&3" could not unlock list "&4": error "&5", "&6"; owner "&7", depth "&8".
625	KIV0625E "&1" : "&2" : The ODBC call "&3" ended with "&4", SQLSTATE "&5", native error "&6".
626	KIV0626E "&1" : "&2" : The call "&3" for the file "&4" with mode "&5" failed with error "&6".
629	KIV0629E "&1" : "&2" : The column type "&3" is not supported.
635	KIV0635I "&1" : "&2" : Transactions are ignored for the authorization id "&3", the authorization token "&4" and the plan name "&5".
643	KIV0643W "&1" : "&2" : The value "&3" in the column "&4" ignores every transaction; the criteria row is not used.
644	KIV0644W "&1" : "&2" : The column "&3" is not supported on this platform; its value is not kept.
1976	KIV1976E "&1" : "&2" : The password file entry for the alias "&3" in the password file "&4" is not valid.
1980	KIV1980E "&1" : "&2" : The password could not be decrypted or the encryption services failed: "&3".
1982	KIV1982E "&1" : "&2" : The alias "&3" was not found in the password file "&4".
1983	KIV1983E "&1" : "&2" : The password file "&3" could not be read.
1984	KIV1984E "&1" : "&2" : The password file "&3" is not a valid password file.
1985	KIV1985E "&1" : "&2" : The password file "&3" has a format that this program cannot read.
7584	KIV7584E "&1" : "&2" : The subscription "&3" of the receive queue "&4" (report "&5") names the stored procedure "&6", which does not exist or cannot be described.
8000	KIV8000E "&1" : "&2" : The element with the eye-catcher "&3" is not on the list "&4" and cannot be removed.
8005	KIV8005I "&1" : "&2" : The thread "&3" is in state "&4" while the program waits for its lock.
8006	KIV8006E "&1" : "&2" : The command code "&3" is not valid.
8013	KIV8013W "&1" : "&2" : The password lookup ended with code "&3" for the user id "&4", the alias "&5" and the password file "&6".
8016	KIV8016W "&1" : "&2" : A deadlock or lock timeout occurred; the statement will be retried.
8029	KIV8029E "&1" : "&2" : The SQL data type "&3" is not supported.
8031	KIV8031E "&1" : "&2" : The SQL data type "&3" cannot be converted.
8037	KIV8037E "&1" : "&2" : The statement id "&3" does not name a prepared statement.
8053	KIV8053I "&1" : "&2" : The signal "&3" was received; the stack trace was written to the file "&4".
9011	KIV9011E The parameter cannot be changed while the program runs with the parameter it depends on set.
